// The floating player's window on GTK 3 (the OrvinaPanel): the two platform
// entries, which copy their arguments and queue the work on the main loop,
// and the window itself: undecorated, above all windows on every workspace,
// made on the first enabled update and kept for the process, shown and
// hidden with the page's state and the app's dialogs, and focused on request.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#ifdef ORVINA_HAVE_LAYER_SHELL
#include <gtk-layer-shell.h>
#endif

#include "floating/gtk/floating_player.h"
#include "floating/player_entries.h"

namespace orvina::floating {
namespace {

FloatingPlayer* thePlayer = nullptr;  // created on the first enabled update, kept for the process
// Whether one of the page's dialogs is open, also before the window exists.
bool pageDialogOpen = false;

struct Update {
    bool enabled, playing, selected;
    std::string edge, title, artist, coverPath;
};

// Whether the window became a layer-shell surface, which the compositor places.
bool setUpWaylandPlacement(GtkWindow* window) {
    if (!onWayland(GTK_WIDGET(window))) return false;
#ifdef ORVINA_HAVE_LAYER_SHELL
    if (gtk_layer_is_supported()) {
        gtk_layer_init_for_window(window);
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_namespace(window, "orvina-floating-player");
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        return true;
    }
#endif
    // Without a layer shell (GNOME, weston) the window is an ordinary
    // toplevel: xdg-shell has no request to keep a window above others, on
    // every workspace or out of the overview and task lists, so GTK 3 drops
    // keep-above, stick and the skip hints, and the compositor places it.
    // What holds: no decorations, the small size, and a focus request that
    // carries the listener's last input time (GNOME's gtk-shell present).
    std::fprintf(stderr, "orvina: the compositor offers no layer shell; the floating player is a normal window\n");
    return false;
}

void onScreenChanged(GdkScreen*, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    if (gtk_widget_get_visible(GTK_WIDGET(player.window))) updatePosition(player, false);
}

void onCompositingChanged(GdkScreen*, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    updateMaterial(player);
    if (gtk_widget_get_visible(GTK_WIDGET(player.window))) updatePosition(player, false);
}

FloatingPlayer& createWindow() {
    auto* player = new FloatingPlayer();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, "OrvinaPanel");
    gtk_window_set_title(GTK_WINDOW(window), "Orvina floating player");
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    // Resizable, because some window managers ignore resizes of fixed-size windows.
    gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_stick(GTK_WINDOW(window));
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(kCollapsedWidth), static_cast<int>(kHeight));
    gtk_widget_set_app_paintable(window, TRUE);
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    player->layerShell = setUpWaylandPlacement(GTK_WINDOW(window));

    player->window = GTK_WINDOW(window);
    player->pageDialogOpen = pageDialogOpen;
    buildView(*player);

    g_signal_connect(screen, "monitors-changed", G_CALLBACK(onScreenChanged), player);
    g_signal_connect(screen, "size-changed", G_CALLBACK(onScreenChanged), player);
    g_signal_connect(screen, "composited-changed", G_CALLBACK(onCompositingChanged), player);
    thePlayer = player;
    watchAppWindows(*player);
    return *player;
}

gboolean applyUpdate(gpointer data) {
    const auto& update = *static_cast<Update*>(data);
    if (!update.enabled) {
        if (thePlayer) {
            thePlayer->enabled = false;
            hideWindow(*thePlayer);
        }
        return G_SOURCE_REMOVE;
    }
    FloatingPlayer& player = thePlayer ? *thePlayer : createWindow();
    GtkWidget* window = GTK_WIDGET(player.window);
    player.enabled = true;

    bool edgeChanged = update.edge != player.edge;
    if (edgeChanged) setExpanded(player, false, false);
    player.edge = update.edge;
    player.title = update.title;
    player.artist = update.artist;
    // The same path is not read again, so a picture replaced under it is not picked up.
    if (update.coverPath != player.coverPath) {
        player.coverPath = update.coverPath;
        if (player.album) g_object_unref(player.album);
        player.album = nullptr;
        if (!player.coverPath.empty()) {
            // Decoded at a size that stays sharp on a doubled scale; larger pictures are not kept whole.
            player.album = gdk_pixbuf_new_from_file_at_scale(player.coverPath.c_str(), 144, 144, TRUE, nullptr);
        }
    }
    player.selected = update.selected;
    player.playing = update.playing;

    bool visible = gtk_widget_get_visible(window);
    if (!visible) {
        // While a dialog is open the player waits; it shows when the dialog closes.
        if (shouldShow(player)) showWindow(player);
        return G_SOURCE_REMOVE;
    }
    if (edgeChanged) updatePosition(player, false);
    refresh(player);
    return G_SOURCE_REMOVE;
}

gboolean applyFocus(gpointer) {
    if (!thePlayer) return G_SOURCE_REMOVE;
    FloatingPlayer& player = *thePlayer;
    if (!gtk_widget_get_visible(GTK_WIDGET(player.window))) return G_SOURCE_REMOVE;

    if (!gtk_window_is_active(player.window)) {
        GtkWindow* previous = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            auto* candidate = GTK_WINDOW(item->data);
            if (candidate != player.window && gtk_window_get_window_type(candidate) == GTK_WINDOW_TOPLEVEL &&
                gtk_window_is_active(candidate)) {
                previous = candidate;
            }
        }
        g_list_free(toplevels);
        if (player.returnWindow) {
            g_object_remove_weak_pointer(G_OBJECT(player.returnWindow),
                                         reinterpret_cast<gpointer*>(&player.returnWindow));
        }
        player.returnWindow = previous;
        if (previous) g_object_add_weak_pointer(G_OBJECT(previous), reinterpret_cast<gpointer*>(&player.returnWindow));
    }

    setExpanded(player, true, false);
    gtk_window_set_accept_focus(player.window, TRUE);
#ifdef ORVINA_HAVE_LAYER_SHELL
    if (player.layerShell) gtk_layer_set_keyboard_mode(player.window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
#endif
    // The time of the key press that asked (Ctrl+4 in the page), so that a
    // desktop that prevents focus stealing lets the window come forward.
    gtk_window_present_with_time(player.window, lastInputTime());
    gtk_widget_grab_focus(player.albumButton);
    return G_SOURCE_REMOVE;
}

gboolean applyPageDialog(gpointer data) {
    pageDialogOpen = GPOINTER_TO_INT(data) != 0;
    if (!thePlayer || thePlayer->pageDialogOpen == pageDialogOpen) return G_SOURCE_REMOVE;
    thePlayer->pageDialogOpen = pageDialogOpen;
    followDialogs(*thePlayer);
    return G_SOURCE_REMOVE;
}

// Whether the window can stay above other windows: on X11 the window manager
// keeps it there; on Wayland only a layer shell does.
bool desktopFloats() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return true;
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
#ifdef ORVINA_HAVE_LAYER_SHELL
        return gtk_layer_is_supported();
#else
        return false;
#endif
    }
#endif
    return true;
}

}  // namespace

FloatingPlayer* currentFloatingPlayer() { return thePlayer; }

bool onWayland(GtkWidget* widget) {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(widget));
#else
    return false;
#endif
}

bool shouldShow(const FloatingPlayer& player) {
    return player.enabled && !player.dialogOpen && !player.pageDialogOpen;
}

void showWindow(FloatingPlayer& player) {
    GtkWidget* window = GTK_WIDGET(player.window);
    updatePosition(player, false);
    refresh(player);
    // Shown on top without taking the focus from the application in use.
    gtk_widget_show(window);
    // GTK forgets a position set while the window was hidden when it maps
    // it again, so the frame is applied once more to the shown window.
    if (player.placed && !player.layerShell) applyFrame(player, player.frame);
    if (GdkWindow* gdkWindow = gtk_widget_get_window(window)) gdk_window_raise(gdkWindow);
}

void hideWindow(FloatingPlayer& player) {
    prepareToHide(player);
    gtk_widget_hide(GTK_WIDGET(player.window));
}

}  // namespace orvina::floating

// The entries copy what they are given and return at once; the copies are
// applied on the main loop in the order the calls were made.
extern "C" void orvinaNotch(std::int32_t enabled, std::int32_t playing, std::int32_t selected, const char* edge,
                            const char* title, const char* artist, const char* coverPath) {
    using orvina::floating::Update;
    auto* update = new Update{enabled != 0, playing != 0, selected != 0, edge ? edge : "top",
                              title ? title : "", artist ? artist : "", coverPath ? coverPath : ""};
    g_idle_add_full(G_PRIORITY_DEFAULT, orvina::floating::applyUpdate, update,
                    [](gpointer data) { delete static_cast<Update*>(data); });
}

extern "C" void orvinaFocusNotch(void) {
    g_idle_add_full(G_PRIORITY_DEFAULT, orvina::floating::applyFocus, nullptr, nullptr);
}

extern "C" void orvinaNotchPageDialog(std::int32_t open) {
    g_idle_add_full(G_PRIORITY_DEFAULT, orvina::floating::applyPageDialog, GINT_TO_POINTER(open != 0 ? 1 : 0),
                    nullptr);
}

// Asked once, on the main thread, where GDK and the layer-shell library live.
extern "C" std::int32_t orvinaFloatingPlayerFloats(void) {
    static std::atomic<int> known{-1};
    int answer = known.load();
    if (answer >= 0) return answer;
    if (g_main_context_is_owner(g_main_context_default())) {
        answer = orvina::floating::desktopFloats() ? 1 : 0;
    } else {
        auto asked = std::make_shared<std::promise<int>>();
        auto future = asked->get_future();
        auto* held = new std::shared_ptr<std::promise<int>>(asked);
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::shared_ptr<std::promise<int>>*>(data))->set_value(
                    orvina::floating::desktopFloats() ? 1 : 0);
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::shared_ptr<std::promise<int>>*>(data); });
        // A main loop that does not answer in time (it has not started, or
        // is stuck) leaves the answer to a later call, and the player on.
        if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return 1;
        answer = future.get();
    }
    known.store(answer);
    return answer;
}

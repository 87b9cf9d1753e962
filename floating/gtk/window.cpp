// The floating player's window on GTK 3: the two platform entries, which copy
// their arguments and queue the work on the main loop, and the window itself:
// undecorated, above all windows on every workspace, placed at a screen edge
// of the monitor under the pointer, with its width animated on the frame clock.
// It never covers the app's own dialogs (it hides while one is open) nor the
// buttons of the app's windows' title bars (it moves along its edge, on X11,
// where it knows where they are).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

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

PlayerView* theView = nullptr;  // created on the first enabled update, kept for the process
[[maybe_unused]] bool layerShell = false;

struct PlayerUpdate {
    bool enabled, playing, selected;
    std::string edge, title, artist, coverPath;
};

bool onWayland(GtkWidget* window) {
#ifdef GDK_WINDOWING_WAYLAND
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(window));
#else
    return false;
#endif
}

void setUpWaylandPlacement(GtkWindow* window) {
    if (!onWayland(GTK_WIDGET(window))) return;
#ifdef ORVINA_HAVE_LAYER_SHELL
    if (gtk_layer_is_supported()) {
        gtk_layer_init_for_window(window);
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
        gtk_layer_set_namespace(window, "orvina-floating-player");
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
        layerShell = true;
        return;
    }
#endif
    // Wayland ignores client-side moves and keep-above for ordinary windows.
    std::fprintf(stderr, "orvina: the compositor offers no layer shell; the floating player is a normal window\n");
}

bool isPlayerWindow(PlayerView& view, GtkWindow* window) { return window == view.window; }

// One of the app's dialogs (the open-files dialog, a message): a top-level
// window that belongs to another one, or says it is a dialog.
bool isDialog(GtkWindow* window) {
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) return false;
    return GTK_IS_DIALOG(window) || gtk_window_get_transient_for(window) != nullptr ||
           gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_DIALOG;
}

// The app's other top-level windows whose title bars the player keeps clear of.
std::vector<GtkWindow*> mainWindows(PlayerView& view) {
    std::vector<GtkWindow*> windows;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (isPlayerWindow(view, window) || isDialog(window)) continue;
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
        windows.push_back(window);
    }
    g_list_free(toplevels);
    return windows;
}

// The title-bar button areas of the app's shown windows, in root coordinates.
std::vector<Rect> titleBarButtons(PlayerView& view) {
    std::vector<Rect> areas;
    for (GtkWindow* window : mainWindows(view)) {
        GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
        if (!gdkWindow || !gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
        if (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED) continue;
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdkWindow, &frame);
        int clientX = 0, clientY = 0;
        gdk_window_get_origin(gdkWindow, &clientX, &clientY);
        // The window manager's decorations above the window's own area are its title bar.
        auto found = titleButtonAreas(Rect{static_cast<double>(frame.x), static_cast<double>(frame.y),
                                           static_cast<double>(frame.width), static_cast<double>(frame.height)},
                                      clientY - frame.y);
        areas.insert(areas.end(), found.begin(), found.end());
    }
    return areas;
}

bool shouldShow(const PlayerView& view) { return view.enabled && !view.dialogOpen; }

void showPlayer(PlayerView& view);

void hidePlayer(PlayerView& view) {
    preparePlayerToHide(view);
    gtk_widget_hide(GTK_WIDGET(view.window));
}

// Looks again whether a dialog is open, once the change that asked has
// finished (a window being unmapped still counts as mapped while it is).
gboolean recheckDialogs(gpointer) {
    PlayerView* view = theView;
    if (!view) return G_SOURCE_REMOVE;
    view->recheckQueued = false;
    bool open = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (!isPlayerWindow(*view, window) && isDialog(window) && gtk_widget_get_mapped(GTK_WIDGET(window))) open = true;
    }
    g_list_free(toplevels);
    if (open == view->dialogOpen) return G_SOURCE_REMOVE;
    view->dialogOpen = open;
    bool visible = gtk_widget_get_visible(GTK_WIDGET(view->window));
    if (!shouldShow(*view) && visible) hidePlayer(*view);
    if (shouldShow(*view) && !visible) showPlayer(*view);
    return G_SOURCE_REMOVE;
}

void onMainWindowConfigured(PlayerView& view) {
    if (gtk_widget_get_visible(GTK_WIDGET(view.window)) && !layerShell) updatePlayerPosition(view, false);
}

// Every window of the app that maps or unmaps: a dialog may hide or bring back
// the player, a main window's title bar may need clearing.
gboolean onWindowMappedOrUnmapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    PlayerView* view = theView;
    GObject* instance = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (!view || !GTK_IS_WINDOW(instance) || isPlayerWindow(*view, GTK_WINDOW(instance))) return TRUE;
    GtkWindow* window = GTK_WINDOW(instance);
    if (!view->recheckQueued) {
        view->recheckQueued = true;
        g_idle_add(recheckDialogs, nullptr);
    }
    if (!isDialog(window) && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
        !g_object_get_data(instance, "orvina-player-watches")) {
        g_object_set_data(instance, "orvina-player-watches", GINT_TO_POINTER(1));
        g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             onMainWindowConfigured(*static_cast<PlayerView*>(data));
                             return FALSE;
                         }),
                         view);
        g_signal_connect(window, "window-state-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             onMainWindowConfigured(*static_cast<PlayerView*>(data));
                             return FALSE;
                         }),
                         view);
    }
    return TRUE;  // stay installed
}

void watchAppWindows(PlayerView& view) {
    for (const char* signal : {"map", "unmap"})
        g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, onWindowMappedOrUnmapped, nullptr,
                                   nullptr);
    // The windows that are already shown.
    for (GtkWindow* window : mainWindows(view)) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_OBJECT);
        g_value_set_object(&value, window);
        onWindowMappedOrUnmapped(nullptr, 0, &value, nullptr);
        g_value_unset(&value);
    }
}

void onScreenChanged(GdkScreen*, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    if (gtk_widget_get_visible(GTK_WIDGET(view.window))) updatePlayerPosition(view, false);
}

void onCompositingChanged(GdkScreen*, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    updatePlayerMaterial(view);
    if (gtk_widget_get_visible(GTK_WIDGET(view.window))) updatePlayerPosition(view, false);
}

PlayerView& createPlayerWindow() {
    auto* view = new PlayerView();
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
    setUpWaylandPlacement(GTK_WINDOW(window));

    view->window = GTK_WINDOW(window);
    buildPlayerView(*view);

    g_signal_connect(screen, "monitors-changed", G_CALLBACK(onScreenChanged), view);
    g_signal_connect(screen, "size-changed", G_CALLBACK(onScreenChanged), view);
    g_signal_connect(screen, "composited-changed", G_CALLBACK(onCompositingChanged), view);
    theView = view;
    watchAppWindows(*view);
    return *view;
}

GdkMonitor* pinnedMonitor(PlayerView& view) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view.window));
    int count = gdk_display_get_n_monitors(display);
    if (view.monitor) {
        for (int index = 0; index < count; ++index) {
            if (gdk_display_get_monitor(display, index) == view.monitor) return view.monitor;
        }
    }
    // The pinned monitor is gone (or none was chosen): the one under the pointer.
    GdkMonitor* candidate = nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        for (int index = 0; index < count && !candidate; ++index) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, index);
            GdkRectangle area;
            gdk_monitor_get_geometry(monitor, &area);
            if (x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height) {
                candidate = monitor;
            }
        }
    }
    if (!candidate) candidate = gdk_display_get_primary_monitor(display);
    if (!candidate && count > 0) candidate = gdk_display_get_monitor(display, 0);
    if (view.monitor) g_object_unref(view.monitor);
    view.monitor = candidate ? GDK_MONITOR(g_object_ref(candidate)) : nullptr;
    return view.monitor;
}

void applyFrame(PlayerView& view, const Rect& frame) {
    view.frame = frame;
    view.placed = true;
    GtkWindow* window = view.window;
    int width = static_cast<int>(std::lround(frame.width));
    int height = static_cast<int>(std::lround(frame.height));
    gtk_widget_queue_resize(view.content);
#ifdef ORVINA_HAVE_LAYER_SHELL
    if (layerShell) {
        // The compositor centres the window along the anchored edge itself.
        if (view.monitor) gtk_layer_set_monitor(window, view.monitor);
        const GtkLayerShellEdge edges[] = {GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM,
                                           GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT};
        GtkLayerShellEdge anchored = view.edge == "bottom" ? GTK_LAYER_SHELL_EDGE_BOTTOM
                                     : view.edge == "left" ? GTK_LAYER_SHELL_EDGE_LEFT
                                     : view.edge == "right" ? GTK_LAYER_SHELL_EDGE_RIGHT
                                                            : GTK_LAYER_SHELL_EDGE_TOP;
        for (GtkLayerShellEdge edge : edges) {
            gtk_layer_set_anchor(window, edge, edge == anchored);
            gtk_layer_set_margin(window, edge, edge == anchored ? static_cast<int>(kEdgeMargin) : 0);
        }
        // A layer surface takes its size from the window's size request;
        // a resize alone leaves it at what the content asked for.
        gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
        gtk_window_resize(window, width, height);
        return;
    }
#endif
    gtk_window_move(window, static_cast<int>(frame.x), static_cast<int>(frame.y));
    gtk_window_resize(window, width, height);
}

void stopAnimation(PlayerView& view) {
    if (view.tickId) gtk_widget_remove_tick_callback(GTK_WIDGET(view.window), view.tickId);
    view.tickId = 0;
}

gboolean animationTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto& view = *static_cast<PlayerView*>(data);
    double elapsed = (gdk_frame_clock_get_frame_time(clock) - view.animationStart) / 1e6;
    double t = std::min(elapsed / kAnimationSeconds, 1.0);
    if (t >= 1) {
        view.tickId = 0;
        applyFrame(view, view.animationTo);
        refreshPlayerView(view);
        return G_SOURCE_REMOVE;
    }
    double eased = playerEasing(t);
    const Rect& from = view.animationFrom;
    const Rect& to = view.animationTo;
    auto between = [eased](double a, double b) { return a + (b - a) * eased; };
    applyFrame(view, Rect{std::round(between(from.x, to.x)), std::round(between(from.y, to.y)),
                          std::round(between(from.width, to.width)), to.height});
    return G_SOURCE_CONTINUE;
}

void showPlayer(PlayerView& view) {
    GtkWidget* window = GTK_WIDGET(view.window);
    updatePlayerPosition(view, false);
    refreshPlayerView(view);
    // Shown on top without taking the focus from the application in use.
    gtk_widget_show(window);
    // GTK forgets a position set while the window was hidden when it maps
    // it again, so the frame is applied once more to the shown window.
    if (view.placed && !layerShell) applyFrame(view, view.frame);
    if (GdkWindow* gdkWindow = gtk_widget_get_window(window)) gdk_window_raise(gdkWindow);
}

gboolean applyUpdate(gpointer data) {
    const auto& update = *static_cast<PlayerUpdate*>(data);
    if (!update.enabled) {
        if (theView) {
            theView->enabled = false;
            hidePlayer(*theView);
        }
        return G_SOURCE_REMOVE;
    }
    PlayerView& view = theView ? *theView : createPlayerWindow();
    GtkWidget* window = GTK_WIDGET(view.window);
    view.enabled = true;

    bool edgeChanged = update.edge != view.edge;
    if (edgeChanged) setPlayerExpanded(view, false, false);
    view.edge = update.edge;
    view.title = update.title;
    view.artist = update.artist;
    // The same path is not read again, so a picture replaced under it is not picked up.
    if (update.coverPath != view.coverPath) {
        view.coverPath = update.coverPath;
        if (view.album) g_object_unref(view.album);
        view.album = nullptr;
        if (!view.coverPath.empty()) {
            // Decoded at a size that stays sharp on a doubled scale; larger pictures are not kept whole.
            view.album = gdk_pixbuf_new_from_file_at_scale(view.coverPath.c_str(), 144, 144, TRUE, nullptr);
        }
    }
    view.selected = update.selected;
    view.playing = update.playing;

    bool visible = gtk_widget_get_visible(window);
    if (!visible) {
        // While a dialog is open the player waits; it shows when the dialog closes.
        if (shouldShow(view)) showPlayer(view);
        return G_SOURCE_REMOVE;
    }
    if (edgeChanged) updatePlayerPosition(view, false);
    refreshPlayerView(view);
    return G_SOURCE_REMOVE;
}

gboolean applyFocus(gpointer) {
    if (!theView) return G_SOURCE_REMOVE;
    PlayerView& view = *theView;
    if (!gtk_widget_get_visible(GTK_WIDGET(view.window))) return G_SOURCE_REMOVE;

    if (!gtk_window_is_active(view.window)) {
        GtkWindow* previous = nullptr;
        GList* toplevels = gtk_window_list_toplevels();
        for (GList* item = toplevels; item; item = item->next) {
            auto* candidate = GTK_WINDOW(item->data);
            if (candidate != view.window && gtk_window_get_window_type(candidate) == GTK_WINDOW_TOPLEVEL &&
                gtk_window_is_active(candidate)) {
                previous = candidate;
            }
        }
        g_list_free(toplevels);
        if (view.returnWindow) {
            g_object_remove_weak_pointer(G_OBJECT(view.returnWindow), reinterpret_cast<gpointer*>(&view.returnWindow));
        }
        view.returnWindow = previous;
        if (previous) g_object_add_weak_pointer(G_OBJECT(previous), reinterpret_cast<gpointer*>(&view.returnWindow));
    }

    setPlayerExpanded(view, true, false);
    gtk_window_set_accept_focus(view.window, TRUE);
#ifdef ORVINA_HAVE_LAYER_SHELL
    if (layerShell) gtk_layer_set_keyboard_mode(view.window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
#endif
    gtk_window_present_with_time(view.window, GDK_CURRENT_TIME);
    gtk_widget_grab_focus(view.albumButton);
    return G_SOURCE_REMOVE;
}

}  // namespace

PlayerView* currentPlayerView() { return theView; }

void updatePlayerPosition(PlayerView& view, bool animated) {
    GdkMonitor* monitor = pinnedMonitor(view);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    Rect workArea{static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                  static_cast<double>(area.height)};
    Rect target = playerFrame(workArea, view.edge, view.expanded);
    // The compositor places a layer-shell surface itself, and Wayland tells no
    // client where the other windows are.
    if (!layerShell) target = shiftedFrame(target, view.edge, clearingShift(workArea, view.edge, titleBarButtons(view)));

    bool animate = animated && gtk_widget_get_visible(GTK_WIDGET(view.window)) && !reduceMotion();
    if (!animate) {
        stopAnimation(view);
        applyFrame(view, target);
        refreshPlayerView(view);
        return;
    }
    if (view.placed && view.frame == target && !view.tickId) return;

    view.animationFrom = view.placed ? view.frame : target;
    view.animationTo = target;
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(view.window));
    view.animationStart = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
    if (!view.tickId) view.tickId = gtk_widget_add_tick_callback(GTK_WIDGET(view.window), animationTick, &view, nullptr);
}

void preparePlayerToHide(PlayerView& view) {
    cancelPlayerCollapse(view);
    stopAnimation(view);
    view.expanded = false;
    if (view.monitor) g_object_unref(view.monitor);
    view.monitor = nullptr;
    refreshPlayerView(view);
}

}  // namespace orvina::floating

// The entries copy what they are given and return at once; the copies are
// applied on the main loop in the order the calls were made.
extern "C" void orvinaNotch(std::int32_t enabled, std::int32_t playing, std::int32_t selected, const char* edge,
                            const char* title, const char* artist, const char* coverPath) {
    using orvina::floating::PlayerUpdate;
    auto* update = new PlayerUpdate{enabled != 0, playing != 0, selected != 0, edge ? edge : "top",
                                    title ? title : "", artist ? artist : "", coverPath ? coverPath : ""};
    g_idle_add_full(G_PRIORITY_DEFAULT, orvina::floating::applyUpdate, update,
                    [](gpointer data) { delete static_cast<PlayerUpdate*>(data); });
}

extern "C" void orvinaFocusNotch(void) {
    g_idle_add_full(G_PRIORITY_DEFAULT, orvina::floating::applyFocus, nullptr, nullptr);
}

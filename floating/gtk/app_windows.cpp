// The app's other windows as the floating player sees them: while one of its
// dialogs (the open-files dialog, a message) is open the player hides, since
// it must not cover it, and on X11 the player moves along its edge to keep
// clear of the buttons and the title of the main windows' title bars.
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "floating/gtk/floating_player.h"

namespace orvina::floating {
namespace {

bool isPlayerWindow(FloatingPlayer& player, GtkWindow* window) { return window == player.window; }

// One of the app's dialogs: a top-level window that belongs to another one,
// or says it is a dialog.
bool isDialog(GtkWindow* window) {
    if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) return false;
    return GTK_IS_DIALOG(window) || gtk_window_get_transient_for(window) != nullptr ||
           gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_DIALOG;
}

// The app's other top-level windows whose title bars the player keeps clear of.
std::vector<GtkWindow*> mainWindows(FloatingPlayer& player) {
    std::vector<GtkWindow*> windows;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (isPlayerWindow(player, window) || isDialog(window)) continue;
        if (gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
        windows.push_back(window);
    }
    g_list_free(toplevels);
    return windows;
}

// Looks again whether a dialog is open, once the change that asked has
// finished (a window being unmapped still counts as mapped while it is).
gboolean recheckDialogs(gpointer) {
    FloatingPlayer* player = currentFloatingPlayer();
    if (!player) return G_SOURCE_REMOVE;
    player->recheckQueued = false;
    bool open = false;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (!isPlayerWindow(*player, window) && isDialog(window) && gtk_widget_get_mapped(GTK_WIDGET(window)))
            open = true;
    }
    g_list_free(toplevels);
    if (open == player->dialogOpen) return G_SOURCE_REMOVE;
    player->dialogOpen = open;
    followDialogs(*player);
    return G_SOURCE_REMOVE;
}

guint32 inputTime = GDK_CURRENT_TIME;

gboolean onInput(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    const auto* event = static_cast<const GdkEvent*>(g_value_get_boxed(&values[1]));
    if (event) {
        guint32 time = gdk_event_get_time(event);
        if (time != GDK_CURRENT_TIME) inputTime = time;
    }
    return TRUE;  // stay installed
}

void onMainWindowConfigured(FloatingPlayer& player) {
    if (gtk_widget_get_visible(GTK_WIDGET(player.window)) && !player.layerShell) updatePosition(player, false);
}

// Every window of the app that maps or unmaps: a dialog may hide or bring back
// the player, a main window's title bar may need clearing.
gboolean onWindowMappedOrUnmapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    FloatingPlayer* player = currentFloatingPlayer();
    GObject* instance = static_cast<GObject*>(g_value_get_object(&values[0]));
    if (!player || !GTK_IS_WINDOW(instance) || isPlayerWindow(*player, GTK_WINDOW(instance))) return TRUE;
    GtkWindow* window = GTK_WINDOW(instance);
    if (!player->recheckQueued) {
        player->recheckQueued = true;
        g_idle_add(recheckDialogs, nullptr);
    }
    if (!isDialog(window) && gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL &&
        !g_object_get_data(instance, "orvina-player-watches")) {
        g_object_set_data(instance, "orvina-player-watches", GINT_TO_POINTER(1));
        g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             onMainWindowConfigured(*static_cast<FloatingPlayer*>(data));
                             return FALSE;
                         }),
                         player);
        g_signal_connect(window, "window-state-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                             onMainWindowConfigured(*static_cast<FloatingPlayer*>(data));
                             return FALSE;
                         }),
                         player);
    }
    return TRUE;  // stay installed
}

}  // namespace

void followDialogs(FloatingPlayer& player) {
    bool visible = gtk_widget_get_visible(GTK_WIDGET(player.window));
    if (!shouldShow(player) && visible) hideWindow(player);
    if (shouldShow(player) && !visible) showWindow(player);
}

guint32 lastInputTime() { return inputTime; }

void watchAppWindows(FloatingPlayer& player) {
    // A focus request (Ctrl+4 in the page) follows a key press in the main
    // window; its time lets the desktop trust the request.
    for (const char* signal : {"key-press-event", "button-press-event"})
        g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, onInput, nullptr, nullptr);
    for (const char* signal : {"map", "unmap"})
        g_signal_add_emission_hook(g_signal_lookup(signal, GTK_TYPE_WIDGET), 0, onWindowMappedOrUnmapped, nullptr,
                                   nullptr);
    // The windows that are already shown.
    for (GtkWindow* window : mainWindows(player)) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_OBJECT);
        g_value_set_object(&value, window);
        onWindowMappedOrUnmapped(nullptr, 0, &value, nullptr);
        g_value_unset(&value);
    }
}

namespace {

// The title bars of the app's shown main windows, in root coordinates: each
// window's frame with its decorations and the height of the bar above its own area.
std::vector<std::pair<Rect, double>> titleBars(FloatingPlayer& player) {
    std::vector<std::pair<Rect, double>> bars;
    for (GtkWindow* window : mainWindows(player)) {
        GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
        if (!gdkWindow || !gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
        if (gdk_window_get_state(gdkWindow) & GDK_WINDOW_STATE_ICONIFIED) continue;
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdkWindow, &frame);
        int clientX = 0, clientY = 0;
        gdk_window_get_origin(gdkWindow, &clientX, &clientY);
        // The window manager's decorations above the window's own area are its title bar.
        bars.push_back({Rect{static_cast<double>(frame.x), static_cast<double>(frame.y),
                             static_cast<double>(frame.width), static_cast<double>(frame.height)},
                        static_cast<double>(clientY - frame.y)});
    }
    return bars;
}

}  // namespace

std::vector<Rect> titleBarButtons(FloatingPlayer& player) {
    std::vector<Rect> areas;
    for (const auto& [frame, height] : titleBars(player)) {
        auto found = titleButtonAreas(frame, height);
        areas.insert(areas.end(), found.begin(), found.end());
    }
    return areas;
}

std::vector<Rect> titleBarMiddles(FloatingPlayer& player) {
    std::vector<Rect> areas;
    for (const auto& [frame, height] : titleBars(player)) {
        auto found = titleMiddleArea(frame, height);
        areas.insert(areas.end(), found.begin(), found.end());
    }
    return areas;
}

}  // namespace orvina::floating

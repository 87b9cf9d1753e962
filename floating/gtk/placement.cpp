// Where the window goes: at its edge of the monitor it is pinned to (the one
// under the pointer when it was first placed, until it is hidden), clear of
// the app's title-bar buttons (and, where there is room, their titles, at
// least while collapsed) on X11, moved at once or animated. On Wayland
// with a layer shell the compositor places it by its anchor and margin.
#include <cmath>

#include <gtk/gtk.h>
#ifdef ORVINA_HAVE_LAYER_SHELL
#include <gtk-layer-shell.h>
#endif

#include "floating/gtk/floating_player.h"

namespace orvina::floating {
namespace {

GdkMonitor* pinnedMonitor(FloatingPlayer& player) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(player.window));
    int count = gdk_display_get_n_monitors(display);
    if (player.monitor) {
        for (int index = 0; index < count; ++index) {
            if (gdk_display_get_monitor(display, index) == player.monitor) return player.monitor;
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
    if (player.monitor) g_object_unref(player.monitor);
    player.monitor = candidate ? GDK_MONITOR(g_object_ref(candidate)) : nullptr;
    return player.monitor;
}

}  // namespace

void applyFrame(FloatingPlayer& player, const Rect& frame) {
    player.frame = frame;
    player.placed = true;
    GtkWindow* window = player.window;
    int width = static_cast<int>(std::lround(frame.width));
    int height = static_cast<int>(std::lround(frame.height));
    gtk_widget_queue_resize(player.content);
#ifdef ORVINA_HAVE_LAYER_SHELL
    if (player.layerShell) {
        // The compositor centres the window along the anchored edge itself.
        if (player.monitor) gtk_layer_set_monitor(window, player.monitor);
        const GtkLayerShellEdge edges[] = {GTK_LAYER_SHELL_EDGE_TOP, GTK_LAYER_SHELL_EDGE_BOTTOM,
                                           GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT};
        GtkLayerShellEdge anchored = player.edge == "bottom" ? GTK_LAYER_SHELL_EDGE_BOTTOM
                                     : player.edge == "left" ? GTK_LAYER_SHELL_EDGE_LEFT
                                     : player.edge == "right" ? GTK_LAYER_SHELL_EDGE_RIGHT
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

void updatePosition(FloatingPlayer& player, bool animated) {
    GdkMonitor* monitor = pinnedMonitor(player);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    Rect workArea{static_cast<double>(area.x), static_cast<double>(area.y), static_cast<double>(area.width),
                  static_cast<double>(area.height)};
    Rect target = playerFrame(workArea, player.edge, player.expanded);
    // The compositor places a layer-shell surface itself, and Wayland tells no
    // client where the other windows are.
    if (!player.layerShell)
        target = shiftedFrame(target, player.edge,
                              clearingShiftPreferring(workArea, player.edge, titleBarButtons(player),
                                                      titleBarMiddles(player)));

    bool animate = animated && gtk_widget_get_visible(GTK_WIDGET(player.window)) && !reduceMotion();
    if (!animate) {
        stopAnimation(player);
        applyFrame(player, target);
        refresh(player);
        return;
    }
    if (player.placed && player.frame == target && !player.tickId) return;
    animateTo(player, target);
}

void prepareToHide(FloatingPlayer& player) {
    cancelCollapse(player);
    stopAnimation(player);
    player.expanded = false;
    // A hidden window hears no leave.
    player.pointerInside = false;
    if (player.monitor) g_object_unref(player.monitor);
    player.monitor = nullptr;
    refresh(player);
}

}  // namespace orvina::floating

// Expanding and collapsing: the labels and side buttons appear before the
// window grows and go once it has shrunk; a collapse waits a moment after
// the pointer leaves (as the window's enter and leave events tell, never its
// last position), and not at all while the menu is open, the player has the
// keyboard focus or the pointer is still over it or, on X11, within a few
// pixels of it.
#include <gtk/gtk.h>

#include "floating/gtk/floating_player.h"

namespace orvina::floating {
namespace {

gboolean collapseTimerFired(gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    player.collapseTimer = 0;
    if (player.menuOpen || hasKeyboardFocus(player) || player.pointerInside) return G_SOURCE_REMOVE;
    // A pointer that left by less than a few pixels keeps the window open.
    // Only an X server tells where the pointer is once it has left: GDK on
    // Wayland goes on giving its last place over the window.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(player.window));
    double x = 0, y = 0;
    if (window && !onWayland(GTK_WIDGET(player.window)) && pointerPosition(player, x, y)) {
        Rect bounds{0, 0, static_cast<double>(gdk_window_get_width(window)),
                    static_cast<double>(gdk_window_get_height(window))};
        if (grown(bounds, kHoverSlack).contains(x, y)) return G_SOURCE_REMOVE;
    }
    setExpanded(player, false, true);
    return G_SOURCE_REMOVE;
}

}  // namespace

bool reduceMotion() {
    gboolean animations = TRUE;
    g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
    return !animations;
}

void setExpanded(FloatingPlayer& player, bool expanded, bool animated) {
    if (expanded == player.expanded) return;
    player.expanded = expanded;
    if (!expanded) {
        gtk_window_set_focus(player.window, nullptr);  // the focus leaves the buttons
    } else {
        refresh(player);  // labels and side buttons appear before the window grows
    }
    updatePosition(player, animated);
    if (!animated || reduceMotion()) refresh(player);
    AtkObject* accessible = gtk_widget_get_accessible(player.content);
    if (accessible) g_signal_emit_by_name(accessible, "visible-data-changed");
}

void cancelCollapse(FloatingPlayer& player) {
    if (player.collapseTimer) g_source_remove(player.collapseTimer);
    player.collapseTimer = 0;
}

void scheduleCollapse(FloatingPlayer& player) {
    cancelCollapse(player);
    player.collapseTimer = g_timeout_add(kCollapseDelayMilliseconds, collapseTimerFired, &player);
}

void cancelOperation(FloatingPlayer& player) {
    gtk_window_set_focus(player.window, nullptr);
    gtk_window_set_accept_focus(player.window, FALSE);
    setExpanded(player, false, false);
    if (player.returnWindow) {
        if (gtk_widget_get_visible(GTK_WIDGET(player.returnWindow))) gtk_window_present(player.returnWindow);
        g_object_remove_weak_pointer(G_OBJECT(player.returnWindow), reinterpret_cast<gpointer*>(&player.returnWindow));
        player.returnWindow = nullptr;
    }
}

}  // namespace orvina::floating

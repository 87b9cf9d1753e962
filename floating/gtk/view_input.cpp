// What the pointer and the keyboard do to the view: hovering expands it
// (except over the compact play button, so that it can be pressed where it
// is) and leaving collapses it soon after; a right click or the Menu key
// opens the menu; Escape collapses and hands the focus back; Space presses
// play; keyboard focus on a control expands it at once. The controls' clicks
// become action codes.
#include <gtk/gtk.h>

#include "floating/gtk/action_route.h"
#include "floating/gtk/floating_player.h"

namespace orvina::floating {
namespace {

void onAlbumClicked(GtkButton*, gpointer) { sendAction(3); }

void onTransportClicked(GtkButton* button, gpointer) {
    sendAction(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "orvina-tag")));
}

// Keyboard focus on the cover or a transport button expands the window at once.
gboolean onControlFocused(GtkWidget*, GdkEvent*, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    if (hasKeyboardFocus(player)) setExpanded(player, true, false);
    return FALSE;
}

void onPointerMoved(FloatingPlayer& player) {
    cancelCollapse(player);
    double x = 0, y = 0;
    if (!pointerPosition(player, x, y)) return;
    int width = gtk_widget_get_allocated_width(player.content);
    // Hovering over the compact play button leaves the window collapsed, so
    // that it can be pressed where it is.
    if (!player.expanded && controlFrames(width).play.contains(x, y)) return;
    setExpanded(player, true, true);
}

gboolean onMotion(GtkWidget*, GdkEventMotion*, gpointer data) {
    onPointerMoved(*static_cast<FloatingPlayer*>(data));
    return FALSE;
}

gboolean onEnter(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    // Whatever its detail (from outside, from a child, or straight into a
    // child), an enter of the window's own surface puts the pointer over it.
    if (followsPointer(player, event)) player.pointerInside = true;
    onPointerMoved(player);
    return FALSE;
}

gboolean onLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    if (!followsPointer(player, event)) return FALSE;
    // Moving onto a child's input window is no exit from the player; every
    // other detail (to another window, another client, the desktop, and the
    // virtual leave when it goes from a child straight out) is.
    if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
    player.pointerInside = false;
    scheduleCollapse(player);
    return FALSE;
}

gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    // Only the focus request makes the window focusable; clicks never do.
    gtk_window_set_accept_focus(player.window, FALSE);
    scheduleCollapse(player);
    return FALSE;
}

gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_SECONDARY) {
        popUpMenu(*static_cast<FloatingPlayer*>(data), reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }
    return FALSE;
}

gboolean onPopupMenuKey(GtkWidget*, gpointer data) {
    popUpMenu(*static_cast<FloatingPlayer*>(data), nullptr);
    return TRUE;
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& player = *static_cast<FloatingPlayer*>(data);
    if (!hasKeyboardFocus(player)) return FALSE;
    GdkModifierType modifiers = static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if (event->keyval == GDK_KEY_Escape) {
        cancelOperation(player);
        return TRUE;
    }
    // Space is the play button's key: it presses play wherever the focus is.
    if (event->keyval == GDK_KEY_space && modifiers == 0) {
        if (gtk_widget_is_sensitive(player.buttons[1])) gtk_button_clicked(GTK_BUTTON(player.buttons[1]));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// The crossings that say where the pointer is: those of the window's own
// surface (a child's, which GTK passes up to the window, are not), and not
// the ones GTK makes up for its own grabs or state changes, when the pointer
// has not moved.
bool followsPointer(FloatingPlayer& player, const GdkEventCrossing* event) {
    if (event->window != gtk_widget_get_window(GTK_WIDGET(player.window))) return false;
    return event->mode != GDK_CROSSING_GTK_GRAB && event->mode != GDK_CROSSING_GTK_UNGRAB &&
           event->mode != GDK_CROSSING_STATE_CHANGED;
}

// The window holds the keyboard focus only after a focus request made it
// focusable. Without a window manager X gives the focus to whatever window is
// under the pointer; that is no request of the user's and is ignored.
bool hasKeyboardFocus(FloatingPlayer& player) {
    return gtk_window_get_accept_focus(player.window) && gtk_window_is_active(player.window);
}

bool pointerPosition(FloatingPlayer& player, double& x, double& y) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(player.window));
    if (!window) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
    return true;
}

void connectControls(FloatingPlayer& player) {
    g_signal_connect(player.albumButton, "focus-in-event", G_CALLBACK(onControlFocused), &player);
    g_signal_connect(player.albumButton, "clicked", G_CALLBACK(onAlbumClicked), nullptr);
    for (GtkWidget* button : player.buttons) {
        g_signal_connect(button, "focus-in-event", G_CALLBACK(onControlFocused), &player);
        g_signal_connect(button, "clicked", G_CALLBACK(onTransportClicked), nullptr);
    }
}

void connectInput(FloatingPlayer& player) {
    GtkWidget* window = GTK_WIDGET(player.window);
    gtk_widget_add_events(window, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_FOCUS_CHANGE_MASK);
    g_signal_connect(window, "motion-notify-event", G_CALLBACK(onMotion), &player);
    g_signal_connect(window, "enter-notify-event", G_CALLBACK(onEnter), &player);
    g_signal_connect(window, "leave-notify-event", G_CALLBACK(onLeave), &player);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(onFocusOut), &player);
    g_signal_connect(window, "button-press-event", G_CALLBACK(onButtonPress), &player);
    g_signal_connect(window, "popup-menu", G_CALLBACK(onPopupMenuKey), &player);
    g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), &player);
}

}  // namespace orvina::floating

// The page hears whether its window can be seen at all ("orvina:window"), so
// that work only the eye needs (the live backdrop) stops while it is
// minimised, hidden, on another workspace or fully covered. The page's own
// visibility and focus miss most of these cases.
#include <nlohmann/json.hpp>

#include "shell/gtk/running_shell.h"
#include "shell/start_trace.h"

namespace orvina::shell {

namespace {

bool hidingState(GdkWindowState state) {
    return state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN);
}

gboolean onWindowShownState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    shell.visibility.shown = gtk_widget_get_mapped(widget) && !hidingState(event->new_window_state);
    reportWindowVisibility(shell, false);
    return FALSE;
}

gboolean onWindowMapping(GtkWidget* widget, GdkEvent* event, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
    shell.visibility.shown = event->type == GDK_MAP && !hidingState(state);
    // A window mapped again has not been told whether it is covered yet.
    if (event->type == GDK_MAP) {
        shell.visibility.covered = false;
        static bool mappedOnce = false;
        if (!mappedOnce) startMark("window-mapped");
        mappedOnce = true;
    }
    reportWindowVisibility(shell, false);
    return FALSE;
}

// Only X servers without a compositing manager say when a window is fully
// covered; elsewhere this never fires and the window counts as uncovered.
gboolean onWindowVisibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    shell.visibility.covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
    reportWindowVisibility(shell, false);
    return FALSE;
}

}  // namespace

void reportWindowVisibility(RunningShell& shell, bool force) {
    bool visible = shell.visibility.shown && !shell.visibility.covered;
    if (!force && visible == shell.visibility.reported) return;
    shell.visibility.reported = visible;
    shell.context.emit("orvina:window", nlohmann::json::array({nlohmann::json{{"visible", visible}}}));
}

void watchWindowVisibility(RunningShell& shell) {
    gtk_widget_add_events(shell.window, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(shell.window, "window-state-event", G_CALLBACK(onWindowShownState), &shell);
    g_signal_connect(shell.window, "map-event", G_CALLBACK(onWindowMapping), &shell);
    g_signal_connect(shell.window, "unmap-event", G_CALLBACK(onWindowMapping), &shell);
    g_signal_connect(shell.window, "visibility-notify-event", G_CALLBACK(onWindowVisibility), &shell);
}

}  // namespace orvina::shell

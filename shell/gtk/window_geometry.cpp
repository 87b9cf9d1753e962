// The main window's size and maximised state: the listener's last ones at
// start, and each change told to onWindowChanged once it settles (a resize
// by dragging sends many sizes) and as the window closes.
#include "shell/gtk/running_shell.h"

namespace orvina::shell {

namespace {

constexpr guint windowSaveDelayMilliseconds = 500;

void scheduleWindowSave(RunningShell& shell) {
    if (shell.geometry.saveTimer) g_source_remove(shell.geometry.saveTimer);
    shell.geometry.saveTimer = g_timeout_add(windowSaveDelayMilliseconds, [](gpointer data) -> gboolean {
        RunningShell& shell = *static_cast<RunningShell*>(data);
        shell.geometry.saveTimer = 0;
        saveWindowNow(shell);
        return G_SOURCE_REMOVE;
    }, &shell);
}

// The size kept is the one the window has when it is neither maximised nor
// full screen, so that un-maximising after a restart gives it back.
gboolean onWindowConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (shell.closing) return FALSE;
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
    if (!(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))) {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
        WindowGeometry& current = shell.geometry.current;
        if (width > 0 && height > 0 && (width != current.width || height != current.height)) {
            current.width = width;
            current.height = height;
            scheduleWindowSave(shell);
        }
    }
    return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    // Hiding the window on close withdraws it, which is no choice of the listener's.
    if (shell.closing) return FALSE;
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        shell.geometry.current.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        scheduleWindowSave(shell);
    }
    return FALSE;
}

}  // namespace

void restoreWindowGeometry(RunningShell& shell) {
    const Options& options = shell.options;
    const WindowGeometry& restored = options.restoredWindow;
    bool restore = restored.width > 0 && restored.height > 0;
    shell.geometry.current = WindowGeometry{restore ? restored.width : options.width,
                                            restore ? restored.height : options.height, restore && restored.maximized};
    shell.geometry.saved = shell.geometry.current;
    gtk_window_set_default_size(GTK_WINDOW(shell.window), shell.geometry.current.width, shell.geometry.current.height);
    if (shell.geometry.current.maximized) gtk_window_maximize(GTK_WINDOW(shell.window));
}

void keepWindowGeometry(RunningShell& shell) {
    gtk_widget_add_events(shell.window, GDK_STRUCTURE_MASK);
    g_signal_connect(shell.window, "configure-event", G_CALLBACK(onWindowConfigure), &shell);
    g_signal_connect(shell.window, "window-state-event", G_CALLBACK(onWindowState), &shell);
}

void saveWindowNow(RunningShell& shell) {
    if (shell.geometry.saveTimer) {
        g_source_remove(shell.geometry.saveTimer);
        shell.geometry.saveTimer = 0;
    }
    if (!shell.options.onWindowChanged || shell.geometry.current == shell.geometry.saved) return;
    shell.geometry.saved = shell.geometry.current;
    shell.options.onWindowChanged(shell.geometry.current);
}

}  // namespace orvina::shell

// Closing: the page is closed properly before the process ends. The window
// goes at once (its size and state kept first); the process follows as soon
// as the page has left for the empty closing document, which runs the page's
// pagehide handlers (they save what the listener would lose otherwise), or
// after a grace period when the page does not leave. A window destroyed from
// outside (another client destroying it, a window manager's kill of the
// window alone) closes the same way, and the process ends, so that no
// instance stays behind without its window.
#include "shell/gtk/running_shell.h"

namespace orvina::shell {

namespace {

constexpr guint closeGraceMilliseconds = 1500;

// The window whose native window was destroyed from outside. It is never
// taken down: its widgets would be unrealized without the frame clock that
// went with the native window (GTK and the web view both complain), and the
// process ends soon anyway.
GtkWidget* deadWindow = nullptr;
// The view of a window that code of ours destroyed, held until the process ends.
WebKitWebView* orphanedView = nullptr;

void leaveThePage(RunningShell& shell) {
    shell.closing = true;
    shell.acceptsActivation.store(false);
    webkit_web_view_load_uri(shell.view, closingAddress);
    g_timeout_add(closeGraceMilliseconds, [](gpointer data) -> gboolean {
        quitNow(*static_cast<RunningShell*>(data));
        return G_SOURCE_REMOVE;
    }, &shell);
}

void onViewClose(WebKitWebView*, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (shell.closing || !shell.view) return;
    saveWindowNow(shell);
    if (shell.window) gtk_widget_hide(shell.window);
    leaveThePage(shell);
}

// The window's close button asks the page first, as a script run's end does.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (!shell.view) return FALSE;
    if (!shell.closing) webkit_web_view_try_close(shell.view);
    return TRUE;
}

// The display server says that the window is gone (GDK_DESTROY): GTK would
// destroy the widget now, which this stops; the page leaves in the view that
// stays, and the process ends.
gboolean onNativeWindowDestroyed(GtkWidget* window, GdkEvent*, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (shell.window != window) return FALSE;
    deadWindow = window;
    shell.window = nullptr;
    shell.acceptsActivation.store(false);
    saveWindowNow(shell);
    if (!shell.view) {
        gtk_main_quit();
    } else if (!shell.closing) {
        leaveThePage(shell);
    }
    return TRUE;
}

// The window destroyed by code while the app runs: the view is taken out
// before the window takes its children down with it.
void onWindowDestroyed(GtkWidget* window, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (shell.window != window) return;  // quitNow's own destruction
    shell.window = nullptr;
    shell.acceptsActivation.store(false);
    saveWindowNow(shell);
    if (!shell.view) {
        gtk_main_quit();
        return;
    }
    orphanedView = WEBKIT_WEB_VIEW(g_object_ref(shell.view));
    gtk_container_remove(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
    if (shell.closing) return;  // the page is leaving already
    leaveThePage(shell);
}

}  // namespace

void closeWithThePage(RunningShell& shell) {
    g_signal_connect(shell.window, "delete-event", G_CALLBACK(onDeleteEvent), &shell);
    g_signal_connect(shell.window, "destroy-event", G_CALLBACK(onNativeWindowDestroyed), &shell);
    g_signal_connect(shell.window, "destroy", G_CALLBACK(onWindowDestroyed), &shell);
    g_signal_connect(shell.view, "close", G_CALLBACK(onViewClose), &shell);
}

void quitNow(RunningShell& shell) {
    if (shell.quitting) return;
    shell.quitting = true;
    shell.acceptsActivation.store(false);
    saveWindowNow(shell);
    // The window and its view go from the main loop, never from within one
    // of the view's own signals (a load that finished, a web process that
    // stopped): WebKit goes on using the view after its handlers return, and
    // a view destroyed under it crashed the process on its way out.
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer data) -> gboolean {
        RunningShell& shell = *static_cast<RunningShell*>(data);
        if (shell.window) {
            GtkWidget* window = shell.window;
            shell.window = nullptr;
            shell.view = nullptr;
            gtk_widget_destroy(window);
        }
        if (deadWindow) shell.view = nullptr;
        if (orphanedView) {
            shell.view = nullptr;
            gtk_widget_destroy(GTK_WIDGET(orphanedView));
            g_object_unref(orphanedView);
            orphanedView = nullptr;
        }
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, &shell, nullptr);
}

}  // namespace orvina::shell

// Closing: the page is closed properly before the process ends. The window
// goes at once (its size and state kept first); the process follows as soon
// as the page has left for the empty closing document, which runs the page's
// pagehide handlers (they save what the listener would lose otherwise), or
// after a grace period when the page does not leave.
#include "shell/gtk/running_shell.h"

namespace orvina::shell {

namespace {

constexpr guint closeGraceMilliseconds = 1500;

void onViewClose(WebKitWebView* view, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (shell.closing) return;
    shell.closing = true;
    saveWindowNow(shell);
    if (shell.window) gtk_widget_hide(shell.window);
    webkit_web_view_load_uri(view, closingAddress);
    g_timeout_add(closeGraceMilliseconds, [](gpointer data) -> gboolean {
        quitNow(*static_cast<RunningShell*>(data));
        return G_SOURCE_REMOVE;
    }, &shell);
}

// The window's close button asks the page first, as a script run's end does.
gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (!shell.view) return FALSE;
    if (!shell.closing) webkit_web_view_try_close(shell.view);
    return TRUE;
}

}  // namespace

void closeWithThePage(RunningShell& shell) {
    g_signal_connect(shell.window, "delete-event", G_CALLBACK(onDeleteEvent), &shell);
    g_signal_connect(shell.view, "close", G_CALLBACK(onViewClose), &shell);
}

void quitNow(RunningShell& shell) {
    if (shell.quitting) return;
    shell.quitting = true;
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
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, &shell, nullptr);
}

}  // namespace orvina::shell

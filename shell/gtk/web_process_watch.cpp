// The web engine's content process, which runs the page. When it stops (a
// crash, the system's memory killer, a kill) the window would freeze on its
// last frame; instead the page is loaded again, with "recovered" in its
// address so that it says so once, and restores itself from its records and
// the host as at any start. A page whose process stops three times within a
// minute, or that has not loaded within the start's deadline (a process
// that never comes up), gets a native error with a button to restart it. In
// script mode there is no one to press it: the run ends with the reason on
// standard error and status 1.
#include <cstdio>

#include "shell/gtk/running_shell.h"

namespace orvina::shell {

namespace {

constexpr gint64 stopWindowMicroseconds = 60 * G_USEC_PER_SEC;
constexpr std::size_t stopsBeforeGivingUp = 3;
// A normal start loads the page within a few seconds, a sanitizer build on
// a loaded machine within a few more.
constexpr guint startDeadlineSeconds = 45;

void startDeadline(RunningShell& shell);

void reloadPage(RunningShell& shell) {
    shell.webProcess.pageUp = false;
    webkit_web_view_load_uri(shell.view, recoveredPageAddress);
    startDeadline(shell);
}

void giveUp(RunningShell& shell, const char* scriptReason, const char* title, const char* detail) {
    if (shell.options.script.enabled) {
        std::fprintf(stderr, "orvina: %s\n", scriptReason);
        shell.outcome = RunOutcome::scriptFailed;
        quitNow(shell);
        return;
    }
    if (shell.webProcess.dialog || !shell.window) return;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(shell.window), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_NONE, "%s", title);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail);
    gtk_window_set_title(GTK_WINDOW(dialog), "Orvina");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Quit", GTK_RESPONSE_CLOSE, "_Restart", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                         RunningShell& shell = *static_cast<RunningShell*>(data);
                         gtk_widget_destroy(GTK_WIDGET(dialog));
                         shell.webProcess.dialog = nullptr;
                         if (response != GTK_RESPONSE_ACCEPT) {
                             quitNow(shell);
                             return;
                         }
                         shell.webProcess.stops.clear();
                         reloadPage(shell);
                     }),
                     &shell);
    shell.webProcess.dialog = dialog;
    gtk_widget_show(dialog);
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    ++shell.webProcess.generation;
    // A script that had not finished runs again in the page loaded next.
    if (shell.options.script.enabled && shell.outcome == RunOutcome::closed) shell.scriptPending = true;
    // Leaving: there is no page left to close properly.
    if (shell.closing) {
        quitNow(shell);
        return;
    }
    const gint64 now = g_get_monotonic_time();
    auto& stops = shell.webProcess.stops;
    stops.push_back(now);
    while (!stops.empty() && now - stops.front() > stopWindowMicroseconds) stops.pop_front();
    std::fprintf(stderr, "orvina: the page's process stopped (%s); the page is loaded again\n",
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory" : "it crashed");
    if (stops.size() >= stopsBeforeGivingUp) {
        if (shell.loadedOnce)
            giveUp(shell, "the page's process stopped three times within a minute", "Orvina’s page keeps stopping",
                   "The process that shows the page stopped three times within a minute. Restart it to try again.");
        else
            giveUp(shell, "the page did not load: the web engine's process stopped three times as it started",
                   "Orvina’s page could not start",
                   "The web engine’s process that shows the page stopped three times as it started. Restart it "
                   "to try again.");
        return;
    }
    reloadPage(shell);
}

void startDeadline(RunningShell& shell) {
    if (shell.webProcess.startTimer) g_source_remove(shell.webProcess.startTimer);
    shell.webProcess.startTimer = g_timeout_add_seconds(
        startDeadlineSeconds,
        [](gpointer data) -> gboolean {
            RunningShell& shell = *static_cast<RunningShell*>(data);
            shell.webProcess.startTimer = 0;
            if (shell.webProcess.pageUp || shell.closing) return G_SOURCE_REMOVE;
            giveUp(shell, "the page did not load: the web engine's process did not come up",
                   "Orvina’s page could not start",
                   "The web engine’s process that shows the page did not come up. Restart it to try again.");
            return G_SOURCE_REMOVE;
        },
        &shell);
}

}  // namespace

void watchWebProcess(RunningShell& shell) {
    g_signal_connect(shell.view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), &shell);
    startDeadline(shell);
}

void stopStartDeadline(RunningShell& shell) {
    if (!shell.webProcess.startTimer) return;
    g_source_remove(shell.webProcess.startTimer);
    shell.webProcess.startTimer = 0;
}

}  // namespace orvina::shell

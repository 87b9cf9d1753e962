// What follows the page's loads: the start-up marks, the page told whether
// its window is seen, the process's end once the page has left on closing,
// and, in script mode, the script run once the page has first loaded, its
// result printed and the window closed after it.
#include <cstdio>
#include <string>

#include "shell/gtk/running_shell.h"
#include "shell/start_trace.h"

namespace orvina::shell {

namespace {

void onScriptFinished(GObject* source, GAsyncResult* result, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::fprintf(stderr, "script failed: %s\n", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        shell.outcome = RunOutcome::scriptFailed;
    } else {
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        std::printf("%s\n", json ? json : "null");
        std::fflush(stdout);
        g_free(json);
        g_object_unref(value);
        shell.outcome = RunOutcome::scriptSucceeded;
    }
    if (shell.view && !shell.closing) webkit_web_view_try_close(shell.view);
}

void runScript(RunningShell& shell) {
    std::string body =
        "if (document.readyState !== \"complete\")\n"
        "  await new Promise((resolve) => window.addEventListener(\"load\", resolve, { once: true }));\n"
        "return await (async () => {\n" +
        shell.options.script.body + "\n})();\n";
    webkit_web_view_call_async_javascript_function(shell.view, body.c_str(), -1, nullptr, nullptr,
                                                   "orvina://app/run-script.js", nullptr, onScriptFinished, &shell);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (!shell.loadedOnce && event == WEBKIT_LOAD_COMMITTED) startMark("load-committed");
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (shell.closing) {
        quitNow(shell);
        return;
    }
    // Each new document starts out assuming it is seen; tell it otherwise.
    if (!shell.visibility.reported) reportWindowVisibility(shell, true);
    if (!shell.loadedOnce) {
        startMark("load-finished");
        shell.loadedOnce = true;
        if (shell.options.script.enabled) runScript(shell);
    }
}

}  // namespace

void followPageLoads(RunningShell& shell) {
    g_signal_connect(shell.view, "load-changed", G_CALLBACK(onLoadChanged), &shell);
}

}  // namespace orvina::shell

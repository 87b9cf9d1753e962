// What follows the page's loads: the start-up marks, the page told whether
// its window is seen, the process's end once the page has left on closing,
// and, in script mode, the script run once the page has first loaded (and
// again in a page loaded after its process stopped, until a run finishes),
// its result printed and the window closed after it.
#include <cstdio>
#include <string>

#include "shell/gtk/running_shell.h"
#include "shell/start_trace.h"

namespace orvina::shell {

namespace {

constexpr guint scriptFailureGraceMilliseconds = 1000;

// One run of the script, in the page of one web process.
struct ScriptCall {
    RunningShell* shell;
    unsigned generation;  // the web process's, when the run began
    std::string failure;  // why the run failed, once it has
};

// A run whose page has stopped (web_process_watch.cpp) says nothing: the
// script runs again once the page has loaded anew.
bool pageStoppedUnder(const ScriptCall& call) { return call.generation != call.shell->webProcess.generation; }

void endScriptRun(RunningShell& shell) {
    if (shell.view && !shell.closing) webkit_web_view_try_close(shell.view);
}

void onScriptFinished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<ScriptCall*>(data);
    RunningShell& shell = *call->shell;
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        if (!pageStoppedUnder(*call)) {
            char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
            std::printf("%s\n", json ? json : "null");
            std::fflush(stdout);
            g_free(json);
            shell.outcome = RunOutcome::scriptSucceeded;
            endScriptRun(shell);
        }
        g_object_unref(value);
        delete call;
        return;
    }
    call->failure = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    // A page whose process stops fails its run before the stop is told, so
    // a failure waits a moment for that news before it counts.
    g_timeout_add(scriptFailureGraceMilliseconds, [](gpointer data) -> gboolean {
        auto* call = static_cast<ScriptCall*>(data);
        RunningShell& shell = *call->shell;
        if (!pageStoppedUnder(*call) && shell.outcome == RunOutcome::closed) {
            std::fprintf(stderr, "script failed: %s\n", call->failure.c_str());
            shell.outcome = RunOutcome::scriptFailed;
            endScriptRun(shell);
        }
        delete call;
        return G_SOURCE_REMOVE;
    }, call);
}

void runScript(RunningShell& shell) {
    std::string body =
        "if (document.readyState !== \"complete\")\n"
        "  await new Promise((resolve) => window.addEventListener(\"load\", resolve, { once: true }));\n"
        "return await (async () => {\n" +
        shell.options.script.body + "\n})();\n";
    webkit_web_view_call_async_javascript_function(shell.view, body.c_str(), -1, nullptr, nullptr,
                                                   "orvina://app/run-script.js", nullptr, onScriptFinished,
                                                   new ScriptCall{&shell, shell.webProcess.generation, {}});
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    if (!shell.loadedOnce && event == WEBKIT_LOAD_COMMITTED) startMark("load-committed");
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (shell.closing) {
        quitNow(shell);
        return;
    }
    shell.webProcess.pageUp = true;
    stopStartDeadline(shell);
    // Each new document starts out assuming it is seen; tell it otherwise.
    if (!shell.visibility.reported) reportWindowVisibility(shell, true);
    if (!shell.loadedOnce) {
        startMark("load-finished");
        shell.loadedOnce = true;
    }
    if (shell.options.script.enabled && shell.scriptPending) {
        shell.scriptPending = false;
        runScript(shell);
    }
}

}  // namespace

void followPageLoads(RunningShell& shell) {
    g_signal_connect(shell.view, "load-changed", G_CALLBACK(onLoadChanged), &shell);
}

}  // namespace orvina::shell

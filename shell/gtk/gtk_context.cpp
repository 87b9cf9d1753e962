// The shell's handle for the host: page events, the dialogs, the window
// brought forward and the web view's trust in a verified certificate. Each
// may be called from any thread and moves its window work to the main thread.
#include <future>
#include <string>
#include <vector>

#include "shell/gtk/file_dialog.h"
#include "shell/gtk/running_shell.h"

namespace orvina::shell {

// An answer a page call waits for: the dialog's, or "closed" when the shell
// stops first; whichever comes first counts.
struct RunningShell::PendingAnswer {
    std::mutex mutex;
    bool settled = false;
    std::promise<Result<std::vector<std::string>>> promise;

    void settle(Result<std::vector<std::string>> answer) {
        std::lock_guard lock(mutex);
        if (settled) return;
        settled = true;
        promise.set_value(std::move(answer));
    }
};

namespace {

std::string jsonText(const nlohmann::json& value) {
    // Texts from files may hold invalid UTF-8; replace it rather than fail.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// The process's GTK parts take the theme's dark variant: the title bar GTK
// draws itself (GNOME on Wayland), the dialogs, and on X11 the window's
// _GTK_THEME_VARIANT, which some window managers' title bars follow.
void applyDarkPreference(bool dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings) g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

void GtkContext::emit(const std::string& name, const nlohmann::json& arguments) {
    nlohmann::json list = arguments.is_array() ? arguments : nlohmann::json::array({arguments});
    std::string script = "window.__orvinaDispatch && window.__orvinaDispatch(" + jsonText(name) + ", " +
                         jsonText(list) + ");";
    RunningShell* shell = &shell_;
    onMainThread([shell, script] {
        if (!shell->view || shell->closing) return;
        webkit_web_view_evaluate_javascript(shell->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
    });
}

Result<std::vector<std::string>> GtkContext::openFiles(const std::string& title,
                                                       const std::vector<FileFilter>& filters) {
    return askOnMainThread([title, filters](GtkWindow* window, std::function<void(std::vector<std::string>)> done) {
        showOpenFilesDialog(window, title, filters, std::move(done));
    });
}

Result<std::vector<std::string>> GtkContext::openFolders(const std::string& title) {
    return askOnMainThread([title](GtkWindow* window, std::function<void(std::vector<std::string>)> done) {
        showOpenFoldersDialog(window, title, std::move(done));
    });
}

Result<std::string> GtkContext::saveFile(const std::string& title, const std::string& suggestedName,
                                         const std::vector<FileFilter>& filters) {
    auto answer = askOnMainThread(
        [title, suggestedName, filters](GtkWindow* window, std::function<void(std::vector<std::string>)> done) {
            showSaveFileDialog(window, title, suggestedName, filters, std::move(done));
        });
    if (!answer.ok()) return answer.error();
    return answer.value().empty() ? std::string() : answer.value().front();
}

Result<std::vector<std::string>> GtkContext::askOnMainThread(
    std::function<void(GtkWindow*, std::function<void(std::vector<std::string>)>)> show) {
    std::lock_guard dialogLock(shell_.dialogMutex);
    const ScriptRun& script = shell_.options.script;
    if (script.enabled && !script.picks.empty()) {
        // Script runs answer the first dialog, of files or of folders, with
        // the picked paths and every later one as a cancel would.
        if (shell_.picksUsed) return std::vector<std::string>{};
        shell_.picksUsed = true;
        return script.picks;
    }
    if (g_main_context_is_owner(g_main_context_default()))
        return makeError("the open dialog cannot be shown from the window's own thread");

    auto pending = std::make_shared<RunningShell::PendingAnswer>();
    auto future = pending->promise.get_future();
    {
        std::lock_guard lock(shell_.answersMutex);
        if (shell_.stopped) return makeError("the window is closed");
        shell_.pendingAnswers.push_back(pending);
    }
    RunningShell* shell = &shell_;
    onMainThread([shell, show, pending] {
        if (!shell->window || shell->closing) {
            pending->settle(makeError("the window is closed"));
            return;
        }
        show(GTK_WINDOW(shell->window), [pending](std::vector<std::string> paths) { pending->settle(std::move(paths)); });
    });
    auto answer = future.get();
    std::lock_guard lock(shell_.answersMutex);
    std::erase(shell_.pendingAnswers, pending);
    return answer;
}

void stopWork(RunningShell& shell) {
    {
        std::lock_guard lock(shell.answersMutex);
        shell.stopped = true;
        for (auto& pending : shell.pendingAnswers) pending->settle(makeError("the window is closed"));
    }
    // The reports queue drains on the calls' threads.
    shell.calls.stop();
    shell.mediaRequests.stop();
}

void GtkContext::unminimiseWindow() {
    RunningShell* shell = &shell_;
    onMainThread([shell] {
        if (shell->window) gtk_window_deiconify(GTK_WINDOW(shell->window));
    });
}

void GtkContext::showWindow() {
    RunningShell* shell = &shell_;
    onMainThread([shell] {
        if (!shell->window) return;
        gtk_widget_show(shell->window);
        gtk_window_present_with_time(GTK_WINDOW(shell->window), GDK_CURRENT_TIME);
    });
}

void GtkContext::preferDarkWindow(bool dark) {
    onMainThread([dark] { applyDarkPreference(dark); });
}

void GtkContext::trustCertificate(const std::string& host, const std::string& pem) {
    RunningShell* shell = &shell_;
    onMainThread([shell, host, pem] {
        if (!shell->view) return;
        GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr);
        if (!certificate) return;
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(shell->view), certificate,
                                                          host.c_str());
        g_object_unref(certificate);
    });
}

}  // namespace orvina::shell

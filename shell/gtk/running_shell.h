// The running GTK shell: what its files share, and the operations each of
// them offers the others. run() (webkit_shell.cpp) makes one RunningShell
// for the process and wires the parts together in its start-up sequence.
// Everything here runs on the GTK main thread unless it says otherwise.
//
// Security: the bridge's messages carry no sender, so the view must never load
// anything but our own page. Navigation is limited to orvina://app/
// (navigation.cpp), new windows are refused and the page's policy forbids frames.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "common/base/serial_queue.h"
#include "common/base/worker_pool.h"
#include "shell/answer_store.h"
#include "shell/shell.h"

namespace orvina::shell {

inline constexpr const char* pageOrigin = "orvina://app/";
inline constexpr const char* pageAddress = "orvina://app/index.html";
// Where the page goes when the window closes: an empty document of the same
// origin, so that leaving the page runs its pagehide handlers in the same web
// process (a page of another origin, such as about:blank, would first start
// a new web process for itself).
inline constexpr const char* closingAddress = "orvina://app/closing";
// The page loaded again after its process stopped: the page says so once.
inline constexpr const char* recoveredPageAddress = "orvina://app/index.html?recovered";
inline constexpr const char* closingPath = "/closing";

struct RunningShell;

// gtk_context.cpp: the handle the host gets for every shell operation.
// Its methods may be called from any thread.
class GtkContext final : public Context {
public:
    explicit GtkContext(RunningShell& shell) : shell_(shell) {}
    void emit(const std::string& name, const nlohmann::json& arguments) override;
    Result<std::vector<std::string>> openFiles(const std::string& title, const std::vector<FileFilter>& filters) override;
    Result<std::vector<std::string>> openFolders(const std::string& title) override;
    Result<std::string> saveFile(const std::string& title, const std::string& suggestedName,
                                 const std::vector<FileFilter>& filters) override;
    void unminimiseWindow() override;
    void showWindow() override;
    void trustCertificate(const std::string& host, const std::string& pem) override;
    // open_in_browser.cpp
    Result<void> openInBrowser(const std::string& address) override;
    void preferDarkWindow(bool dark) override;

private:
    // Shows a dialog through `show` on the main thread and waits for its answer.
    Result<std::vector<std::string>> askOnMainThread(
        std::function<void(GtkWindow*, std::function<void(std::vector<std::string>)>)> show);
    RunningShell& shell_;
};

struct RunningShell {
    explicit RunningShell(const Options& options);

    const Options& options;
    GtkContext context;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool closing = false;     // the window is closing: the page leaves, then the process ends
    bool quitting = false;    // the window goes and the main loop ends at the next turn (quitNow)
    // Whether a later launch may hand over to this window: false once it is
    // closing or gone. Read by the single-instance listener's thread.
    std::atomic<bool> acceptsActivation{true};
    bool loadedOnce = false;  // the page has finished loading once
    bool scriptPending = true;  // in script mode: the script is to run at the next load's end
    RunOutcome outcome = RunOutcome::closed;

    // The web engine's process that runs the page (web_process_watch.cpp):
    // when it last stopped, the deadline for the page to load, the error shown.
    struct {
        std::deque<gint64> stops;  // monotonic µs of the stops within the last minute
        unsigned generation = 0;   // counts the stops, so that a late answer of a stopped page is known
        bool pageUp = false;       // the page asked for last has finished loading
        guint startTimer = 0;
        GtkWidget* dialog = nullptr;
    } webProcess;

    // What the window's state says about being seen (window_visibility.cpp):
    // shown on this workspace (mapped, not minimised) and not fully covered
    // by others, and what the page was last told.
    struct {
        bool shown = true;
        bool covered = false;
        bool reported = true;
    } visibility;

    // The window as last told to onWindowChanged, and as it is now (window_geometry.cpp).
    struct {
        WindowGeometry saved;
        WindowGeometry current;
        guint saveTimer = 0;
    } geometry;

    // One dialog at a time; a script run's picks answer the first (gtk_context.cpp).
    std::mutex dialogMutex;
    bool picksUsed = false;
    // The dialog answers page calls wait for, answered as closed when the
    // shell stops (stopWork); `stopped` refuses later ones.
    struct PendingAnswer;
    std::mutex answersMutex;
    std::vector<std::shared_ptr<PendingAnswer>> pendingAnswers;
    bool stopped = false;

    // The method bridge (method_bridge.cpp). Page calls run on a bounded
    // pool: a page that asks for more at once gets an error answer, never a
    // thread per call. Calls may wait long (a dialog, a stalled service), so
    // their pool is the larger one. The methods bound in order, reports of
    // state, go through `reports`, where a call overtaken by an earlier one
    // would leave the older state standing.
    std::map<std::string, const BoundMethod*> methods;
    WorkerPool calls{"page calls", {16, 256}};
    SerialQueue reports{"page reports", calls, 256};

    // The page scheme (page_scheme.cpp): the embedded files, the media
    // requests of the fallback handler on a bounded pool of their own, and
    // the large bridge answers that the page fetches.
    std::map<std::string, const Asset*> assets;
    WorkerPool mediaRequests{"media requests", {6, 128}};
    AnswerStore answers;
};

// gtk_context.cpp: once the main loop has ended, answers the dialogs still
// awaited as closed and refuses new ones; then the workers are joined.
void stopWork(RunningShell& shell);
// gtk_context.cpp: the theme's dark variant for the process's GTK parts, or its light one.
void applyDarkPreference(bool dark);

// main_thread.cpp: runs `work` on the GTK main thread (at once when called from it). Any thread.
void onMainThread(std::function<void()> work);

// web_view.cpp: the web view with its own data folders, the page scheme, the
// bridge script and the method bridge, its settings and its signals; the
// window's title follows the page's.
WebKitWebView* createWebView(RunningShell& shell);

// page_scheme.cpp: the orvina:// scheme on the view's web context, serving
// the embedded files, the kept answers and the fallback handler.
void registerPageScheme(RunningShell& shell, WebKitWebContext* context);

// method_bridge.cpp: the page's calls through the script message handler "orvina".
void connectMethodBridge(RunningShell& shell, WebKitUserContentManager* content);

// navigation.cpp: the view goes nowhere but our own page and opens no windows.
void guardNavigation(RunningShell& shell);

// page_load.cpp: start-up marks, the page told whether it is seen, and a
// script run once the page has first loaded.
void followPageLoads(RunningShell& shell);

// web_process_watch.cpp: the page loaded again when its process stops; a
// native error after three stops within a minute or a page that never loads.
void watchWebProcess(RunningShell& shell);
// The page has loaded: its start's deadline is met.
void stopStartDeadline(RunningShell& shell);

// window_visibility.cpp: tells the page whether its window can be seen.
void watchWindowVisibility(RunningShell& shell);
// Tells the page again when it could have missed it (`force`) or when it changed.
void reportWindowVisibility(RunningShell& shell, bool force);

// window_geometry.cpp: the window's size and maximised state, restored at
// start and saved once they settle.
void restoreWindowGeometry(RunningShell& shell);
void keepWindowGeometry(RunningShell& shell);
// Saves a change not yet saved, at once.
void saveWindowNow(RunningShell& shell);

// closing.cpp: closing the window lets the page leave before the process
// ends; so does the window's destruction from outside (another client, the
// window manager), after which the process ends too.
void closeWithThePage(RunningShell& shell);
// Ends the main loop, the window gone, at the main loop's next turn. Safe
// from within the view's signals.
void quitNow(RunningShell& shell);

// window_activation.cpp: the window brought forward for a later launch, with
// its activation token (xdg-activation on Wayland, the startup-notification
// id on X11) so that the desktop raises it rather than flag it.
void activateWindow(RunningShell& shell, const std::string& token);

// context_menu.cpp: the web view's own menu only in text fields (and Inspect Element with --inspector).
void trimContextMenu(RunningShell& shell);

}  // namespace orvina::shell

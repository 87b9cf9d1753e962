// The web-view application shell: one window with the embedded page, a method
// bridge from the page to bound native methods, an event channel back, the
// multi-file open dialog and a single-instance lock. This header is portable;
// each platform implements run() in a folder of its own (shell/gtk/ today).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "common/http/http_message.h"

namespace orvina::shell {

struct FileFilter {
    std::string displayName;  // "Audio files"
    std::string patterns;     // "*.mp3;*.m4a"
};

// Handle for every shell operation once the window exists. Methods may be
// called from any thread; the implementation moves window work to the main thread.
class Context {
public:
    virtual ~Context() = default;
    // Runs every page handler subscribed to `name` with the elements of `arguments` (a JSON array).
    virtual void emit(const std::string& name, const nlohmann::json& arguments) = 0;
    // Modal multi-file dialog on the main window. Cancel gives an empty list and no error.
    virtual Result<std::vector<std::string>> openFiles(const std::string& title,
                                                       const std::vector<FileFilter>& filters) = 0;
    // Modal folder chooser on the main window; several folders may be
    // chosen. Cancel gives an empty list and no error.
    virtual Result<std::vector<std::string>> openFolders(const std::string& title) {
        return makeError("this shell has no folder dialog");
    }
    // Modal save dialog on the main window, offering `suggestedName` in the
    // last folder used; it asks before replacing a file. Cancel gives an
    // empty path and no error.
    virtual Result<std::string> saveFile(const std::string& title, const std::string& suggestedName,
                                         const std::vector<FileFilter>& filters) {
        return makeError("this shell has no save dialog");
    }
    virtual void unminimiseWindow() = 0;
    virtual void showWindow() = 0;
    // Lets the web view accept this server certificate (PEM) for `host`, which
    // the caller has verified itself. Platforms without the need may ignore it.
    virtual void trustCertificate(const std::string& host, const std::string& pem) {}
    // Opens a web address, which the caller has checked, with the desktop's
    // handler for it (the listener's browser).
    virtual Result<void> openInBrowser(const std::string& address) {
        return makeError("this shell cannot open web addresses");
    }
    // Whether the window's own parts (a title bar drawn by the toolkit, its
    // dialogs) take the dark variant of the toolkit's theme.
    virtual void preferDarkWindow(bool dark) {}
};

struct Asset {
    std::string path;       // "/index.html"
    std::string mediaType;  // "text/html; charset=utf-8"
    std::string bytes;
};

// A result already written as JSON text. A large answer (the library list)
// costs far less written straight to text than built as a JSON value first.
struct JsonText {
    std::string text;
};

// A method the page can call as window.orvina.Desktop.<name>(...). The
// arguments arrive as a JSON array; the result goes back as JSON text.
struct BoundMethod {
    std::string name;
    std::function<Result<std::string>(const nlohmann::json& arguments)> invoke;
    // Calls run concurrently unless this is set: then each call waits for
    // the ones made before it, so that for a method whose call replaces
    // what the last one said (a report of state) the last call made wins.
    bool inOrder = false;
};

// A later launch for the same scope hands over to the running window, which
// comes forward with the later launch's activation token (activation.h).
struct SingleInstance {
    std::string applicationId;  // reverse-DNS id, also the desktop entry's name
    std::string scope;          // the lock is held per scope (the library folder)
    // Files a later launch handed over to be opened (absolute paths, see
    // instance_handover.h); runs on the lock's listener thread, not the main
    // thread, and must return at once.
    std::function<void(std::vector<std::string>)> onOpen;
    // What this launch hands over when another instance holds the lock.
    std::vector<std::string> openPaths;
};

// Test and automation mode: run a script in the loaded page and print its result.
struct ScriptRun {
    bool enabled = false;
    std::string body;                // body of an async function
    std::vector<std::string> picks;  // answers for the first dialog, of files or of folders
};

// What was dropped on the window from another application: the local paths
// of its files and folders, or, when it carried anything else (text, web
// addresses, files of another machine), nothing and `refused` set.
struct Drop {
    std::vector<std::string> paths;
    bool refused = false;
};

// The main window's size (when not maximised) and whether it is maximised.
struct WindowGeometry {
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowGeometry&) const = default;
};

struct Options {
    std::string title;
    int width = 0, height = 0;
    int minWidth = 0, minHeight = 0;
    std::uint8_t background[4] = {0, 0, 0, 255};
    bool preferDark = true;  // the window's own parts in the theme's dark variant (Context::preferDarkWindow)
    std::vector<Asset> assets;
    http::Handler fallback;
    SingleInstance singleInstance;
    std::function<void(Context*)> onStartup;
    // Runs once the single-instance lock is held (or at once without one),
    // before the window opens: work that must never run in two processes
    // sharing a library, such as opening it and its crash clean-up. The
    // window waits for it, so longer work belongs on a thread of its own.
    std::function<void()> onInstanceClaimed;
    // A drop on the window; runs on a thread of its own and may block.
    std::function<void(Drop)> onDrop;
    // Runs on the main thread once the window has gone and the main loop has
    // ended, before the shell waits for the page calls and media requests
    // still running: what would keep them long (transfers, imports) is
    // cancelled here. The shell then answers the dialogs they wait for as
    // closed, refuses new work and joins its workers before run() returns.
    std::function<void()> onStopping;
    std::vector<BoundMethod> methods;
    // The window as the listener left it last time; a width of 0 keeps
    // `width` and `height`.
    WindowGeometry restoredWindow;
    // Told when the listener has resized, maximised or restored the window
    // (once things settle, not at every step of a drag) and as it closes.
    // Runs on the main thread and must return at once.
    std::function<void(const WindowGeometry&)> onWindowChanged;
    ScriptRun script;
    bool inspector = false;
    std::string dataDirectory;   // persistent website data (local storage)
    std::string cacheDirectory;  // web cache
    std::string webExtensionsDirectory;  // extensions for the web content process; empty for none
};

// Exit statuses for run(): the window closed normally, or a second instance
// handed over to the running one.
enum class RunOutcome { closed, handedOver, scriptSucceeded, scriptFailed };

// Settles what the windowing toolkit and the web engine read from the
// environment (which renderer to use). Call it first in main, before any
// thread starts and before run(): it may change the environment, which is
// not safe beside threads that read it.
void prepareProcess();

// Blocks until the application quits.
Result<RunOutcome> run(const Options& options);

}  // namespace orvina::shell

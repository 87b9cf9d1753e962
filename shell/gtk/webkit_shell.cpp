// The shell on GTK 3 and WebKitGTK: one window with a web view that shows the
// embedded page at orvina://app/, the method bridge, the native-to-page event
// channel, the open-files dialog and the single-instance lock.
//
// Security: the bridge's messages carry no sender, so the view must never load
// anything but our own page. Navigation is limited to orvina://app/, new
// windows are refused and the page's policy forbids frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "host/base/serial_queue.h"
#include "host/base/worker_pool.h"
#include "shell/answer_store.h"
#include "shell/bridge_message.h"
#include "shell/gtk/body_stream.h"
#include "shell/gtk/drop_target.h"
#include "shell/gtk/file_dialog.h"
#include "shell/gtk/native_backdrop.h"
#include "shell/gtk/settings_backend.h"
#include "shell/page_bridge_script.h"
#include "shell/shell.h"
#include "shell/single_instance.h"
#include "shell/start_trace.h"

namespace orvina::shell {

namespace {

constexpr const char* pageOrigin = "orvina://app/";
constexpr const char* pageAddress = "orvina://app/index.html";
// Where the page goes when the window closes: an empty document of the same
// origin, so that leaving the page runs its pagehide handlers in the same web
// process (a page of another origin, such as about:blank, would first start
// a new web process for itself).
constexpr const char* closingAddress = "orvina://app/closing";
constexpr const char* closingPath = "/closing";
constexpr const char* closingDocument = "<!doctype html><meta charset=\"utf-8\"><title>Orvina</title>";
constexpr guint closeGraceMilliseconds = 1500;
// A resize by dragging sends many sizes; the window is saved once it rests.
constexpr guint windowSaveDelayMilliseconds = 500;

// Runs `work` on the GTK main thread (at once when called from it).
void onMainThread(std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string dumpJson(const nlohmann::json& value) {
    // Texts from files may hold invalid UTF-8; replace it rather than fail.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

struct App;

class GtkContext final : public Context {
public:
    explicit GtkContext(App& app) : app_(app) {}
    void emit(const std::string& name, const nlohmann::json& arguments) override;
    Result<std::vector<std::string>> openFiles(const std::string& title, const std::vector<FileFilter>& filters) override;
    Result<std::vector<std::string>> openFolders(const std::string& title) override;
    void unminimiseWindow() override;
    void showWindow() override;
    void trustCertificate(const std::string& host, const std::string& pem) override;

private:
    // Shows a dialog through `show` on the main thread and waits for its answer.
    Result<std::vector<std::string>> askOnMainThread(
        std::function<void(GtkWindow*, std::function<void(std::vector<std::string>)>)> show);
    App& app_;
};

struct App {
    explicit App(const Options& options) : options(options), context(*this) {}

    const Options& options;
    GtkContext context;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool nativeBackdrop = false;  // the live backdrop drawn natively under the view
    std::map<std::string, const BoundMethod*> methods;
    std::map<std::string, const Asset*> assets;
    bool closing = false;
    bool loadedOnce = false;
    // What the window's state says about being seen: shown on this
    // workspace (mapped, not minimised) and not fully covered by others.
    bool windowShown = true;
    bool windowCovered = false;
    bool reportedVisible = true;
    RunOutcome outcome = RunOutcome::closed;

    // The window as last told to onWindowChanged, and as it is now.
    WindowGeometry savedGeometry;
    WindowGeometry geometry;
    guint windowSaveTimer = 0;

    std::mutex dialogMutex;  // one dialog at a time
    bool picksUsed = false;

    // Page calls and media requests run on bounded pools: a page or a media
    // element that asks for more at once gets an error answer, never a
    // thread per request. Calls may wait long (a dialog, a stalled service),
    // so their pool is the larger.
    WorkerPool calls{"page calls", {16, 256}};
    WorkerPool mediaRequests{"media requests", {6, 128}};
    // Calls of the methods bound in order: reports of state, where a call
    // overtaken by an earlier one would leave the older state standing.
    SerialQueue reports{"page reports", calls, 256};

    AnswerStore answers;  // large bridge answers, fetched by the page
};

// ---- Context -------------------------------------------------------------

void GtkContext::emit(const std::string& name, const nlohmann::json& arguments) {
    nlohmann::json list = arguments.is_array() ? arguments : nlohmann::json::array({arguments});
    std::string script = "window.__orvinaDispatch && window.__orvinaDispatch(" + dumpJson(name) + ", " +
                         dumpJson(list) + ");";
    App* app = &app_;
    onMainThread([app, script] {
        if (!app->view || app->closing) return;
        webkit_web_view_evaluate_javascript(app->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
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

Result<std::vector<std::string>> GtkContext::askOnMainThread(
    std::function<void(GtkWindow*, std::function<void(std::vector<std::string>)>)> show) {
    std::lock_guard dialogLock(app_.dialogMutex);
    const ScriptRun& script = app_.options.script;
    if (script.enabled && !script.picks.empty()) {
        // Script runs answer the first dialog, of files or of folders, with
        // the picked paths and every later one as a cancel would.
        if (app_.picksUsed) return std::vector<std::string>{};
        app_.picksUsed = true;
        return script.picks;
    }
    if (g_main_context_is_owner(g_main_context_default()))
        return makeError("the open dialog cannot be shown from the window's own thread");

    std::promise<Result<std::vector<std::string>>> answer;
    auto future = answer.get_future();
    App* app = &app_;
    onMainThread([app, show, &answer] {
        if (!app->window || app->closing) {
            answer.set_value(makeError("the window is closed"));
            return;
        }
        show(GTK_WINDOW(app->window), [&answer](std::vector<std::string> paths) { answer.set_value(std::move(paths)); });
    });
    return future.get();
}

void GtkContext::unminimiseWindow() {
    App* app = &app_;
    onMainThread([app] {
        if (app->window) gtk_window_deiconify(GTK_WINDOW(app->window));
    });
}

void GtkContext::showWindow() {
    App* app = &app_;
    onMainThread([app] {
        if (!app->window) return;
        gtk_widget_show(app->window);
        gtk_window_present_with_time(GTK_WINDOW(app->window), GDK_CURRENT_TIME);
    });
}

void GtkContext::trustCertificate(const std::string& host, const std::string& pem) {
    App* app = &app_;
    onMainThread([app, host, pem] {
        if (!app->view) return;
        GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, nullptr);
        if (!certificate) return;
        webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(app->view), certificate,
                                                          host.c_str());
        g_object_unref(certificate);
    });
}

// ---- Embedded files and the fallback handler -------------------------------

void finishWithResponse(WebKitURISchemeRequest* request, http::Response response) {
    std::int64_t length = response.body ? response.contentLength : 0;
    GInputStream* stream = response.body ? newBodyStream(std::move(response.body))
                                         : g_memory_input_stream_new();
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response.headers.list())
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    if (const std::string* type = response.headers.get("Content-Type"))
        webkit_uri_scheme_response_set_content_type(reply, type->c_str());
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
}

http::Response notFound() { return http::notFoundResponse(); }

// A kept bridge answer, its bytes lent to the stream without a copy.
void finishWithAnswer(WebKitURISchemeRequest* request, std::shared_ptr<const std::string> answer) {
    if (!answer) {
        finishWithResponse(request, notFound());
        return;
    }
    auto* owner = new std::shared_ptr<const std::string>(answer);
    GBytes* bytes = g_bytes_new_with_free_func(
        answer->data(), answer->size(),
        [](gpointer data) { delete static_cast<std::shared_ptr<const std::string>*>(data); }, owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer->size()));
    webkit_uri_scheme_response_set_status(reply, 200, nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "application/json; charset=utf-8");
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_response_set_content_type(reply, "application/json; charset=utf-8");
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
}

void handleSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    App& app = *static_cast<App*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!startsWith(uri, pageOrigin)) {
        finishWithResponse(request, notFound());
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* rawPath = webkit_uri_scheme_request_get_path(request);
    std::string path = rawPath ? rawPath : "/";
    if (char* decoded = g_uri_unescape_string(path.c_str(), nullptr)) {
        path = decoded;
        g_free(decoded);
    }

    http::Request message;
    message.method = method ? method : "GET";
    message.path = path;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iterator;
        soup_message_headers_iter_init(&iterator, headers);
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&iterator, &name, &value)) message.headers.add(name, value);
    }

    if (message.method == "GET" && path.rfind(answerPathPrefix, 0) == 0) {
        finishWithAnswer(request, app.answers.take(path));
        return;
    }
    if (message.method == "GET" && path == closingPath) {
        http::Response response;
        response.headers.set("Content-Type", "text/html; charset=utf-8");
        response.contentLength = static_cast<std::int64_t>(std::strlen(closingDocument));
        response.body = http::memoryBody(closingDocument);
        finishWithResponse(request, std::move(response));
        return;
    }
    if (message.method == "GET") {
        auto asset = app.assets.find(path == "/" ? "/index.html" : path);
        if (asset != app.assets.end()) {
            startMark("page-request");
            http::Response response;
            response.headers.set("Content-Type", asset->second->mediaType);
            response.headers.set("Cache-Control", "no-cache");
            response.headers.set("X-Content-Type-Options", "nosniff");
            response.contentLength = static_cast<std::int64_t>(asset->second->bytes.size());
            response.body = http::memoryBody(asset->second->bytes);
            finishWithResponse(request, std::move(response));
            return;
        }
    }

    if (!app.options.fallback) {
        finishWithResponse(request, notFound());
        return;
    }
    if (path == "/" || path == "/index.html") startMark("page-request");
    // Media requests read files: answer them on a worker and finish on the main thread.
    g_object_ref(request);
    const http::Handler* fallback = &app.options.fallback;
    auto queued = app.mediaRequests.submit([request, fallback, message = std::move(message)]() mutable {
        std::shared_ptr<http::Response> response;
        try {
            response = std::make_shared<http::Response>((*fallback)(message));
        } catch (...) {
            // The handler answers failures itself; this is a lack of memory.
            response = std::make_shared<http::Response>();
            response->status = 500;
        }
        onMainThread([request, response] {
            finishWithResponse(request, std::move(*response));
            g_object_unref(request);
        });
    });
    if (!queued.ok()) {
        http::Response busy;
        busy.status = 503;
        busy.headers.set("Retry-After", "1");
        finishWithResponse(request, std::move(busy));
        g_object_unref(request);
    }
}

// ---- Method bridge -------------------------------------------------------

gboolean handleScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    App& app = *static_cast<App*>(data);
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, "bridge messages must be JSON text");
        return TRUE;
    }
    char* text = jsc_value_to_string(value);
    auto message = decodeBridgeMessage(text ? std::string_view(text) : std::string_view());
    g_free(text);
    if (!message.ok()) {
        webkit_script_message_reply_return_error_message(reply, message.error().message.c_str());
        return TRUE;
    }
    auto method = app.methods.find(message.value().method);
    if (method == app.methods.end()) {
        std::string error = validUtf8Text("no bound method named " + message.value().method);
        webkit_script_message_reply_return_error_message(reply, error.c_str());
        return TRUE;
    }

    JSCContext* jsContext = jsc_value_get_context(value);
    g_object_ref(jsContext);
    webkit_script_message_reply_ref(reply);
    const BoundMethod* bound = method->second;
    AnswerStore* store = &app.answers;
    auto answer = [reply, jsContext, store](bool ok, std::shared_ptr<std::string> text) {
        if (ok) {
            // "@" never begins JSON text: it marks the address of a large answer.
            std::string small = text->size() > largeAnswerBytes ? "@" + store->keep(text) : *text;
            JSCValue* value = jsc_value_new_string(jsContext, small.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
        } else {
            webkit_script_message_reply_return_error_message(reply, validUtf8Text(*text).c_str());
        }
        webkit_script_message_reply_unref(reply);
        g_object_unref(jsContext);
    };
    auto call = [bound, arguments = std::move(message.value().arguments), answer] {
        bool ok = false;
        auto text = std::make_shared<std::string>();
        try {
            Result<std::string> result = bound->invoke(arguments);
            ok = result.ok();
            *text = ok ? std::move(result.value()) : result.error().message;
        } catch (const std::exception& error) {
            ok = false;
            *text = bound->name + ": " + error.what();
        }
        onMainThread([answer, ok, text] { answer(ok, text); });
    };
    auto queued = bound->inOrder ? app.reports.submit(std::move(call)) : app.calls.submit(std::move(call));
    if (!queued.ok()) answer(false, std::make_shared<std::string>(bound->name + ": " + queued.error().message));
    return TRUE;
}

// ---- Window visibility ----------------------------------------------------

// The page hears whether its window can be seen at all, so that work only
// the eye needs (the live backdrop) stops while it is minimised, hidden, on
// another workspace or fully covered. The page's own visibility and focus
// miss most of these cases.
void reportWindowVisibility(App& app, bool force) {
    bool visible = app.windowShown && !app.windowCovered;
    if (!force && visible == app.reportedVisible) return;
    app.reportedVisible = visible;
    if (app.nativeBackdrop) setNativeBackdropSeen(app.view, visible);
    app.context.emit("orvina:window", nlohmann::json::array({nlohmann::json{{"visible", visible}}}));
}

gboolean onWindowShownState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    App& app = *static_cast<App*>(data);
    GdkWindowState state = event->new_window_state;
    app.windowShown = gtk_widget_get_mapped(widget) &&
                      !(state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
    reportWindowVisibility(app, false);
    return FALSE;
}

gboolean onWindowMapping(GtkWidget* widget, GdkEvent* event, gpointer data) {
    App& app = *static_cast<App*>(data);
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
    app.windowShown = event->type == GDK_MAP &&
                      !(state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
    // A window mapped again has not been told whether it is covered yet.
    if (event->type == GDK_MAP) {
        app.windowCovered = false;
        static bool mappedOnce = false;
        if (!mappedOnce) startMark("window-mapped");
        mappedOnce = true;
    }
    reportWindowVisibility(app, false);
    return FALSE;
}

// Only X servers without a compositing manager say when a window is fully
// covered; elsewhere this never fires and the window counts as uncovered.
gboolean onWindowVisibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
    App& app = *static_cast<App*>(data);
    app.windowCovered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
    reportWindowVisibility(app, false);
    return FALSE;
}

// ---- Navigation, closing and script runs --------------------------------

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    bool allowed = startsWith(uri, pageOrigin);
    if (allowed) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* refuseNewWindow(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// ---- Window size, state and title --------------------------------------------

void saveWindowNow(App& app) {
    if (app.windowSaveTimer) {
        g_source_remove(app.windowSaveTimer);
        app.windowSaveTimer = 0;
    }
    if (!app.options.onWindowChanged || app.geometry == app.savedGeometry) return;
    app.savedGeometry = app.geometry;
    app.options.onWindowChanged(app.geometry);
}

void scheduleWindowSave(App& app) {
    if (app.windowSaveTimer) g_source_remove(app.windowSaveTimer);
    app.windowSaveTimer = g_timeout_add(windowSaveDelayMilliseconds, [](gpointer data) -> gboolean {
        App& app = *static_cast<App*>(data);
        app.windowSaveTimer = 0;
        saveWindowNow(app);
        return G_SOURCE_REMOVE;
    }, &app);
}

// The size kept is the one the window has when it is neither maximised nor
// full screen, so that un-maximising after a restart gives it back.
gboolean onWindowConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    App& app = *static_cast<App*>(data);
    if (app.closing) return FALSE;
    GdkWindow* surface = gtk_widget_get_window(widget);
    GdkWindowState state = surface ? gdk_window_get_state(surface) : GdkWindowState(0);
    if (!(state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))) {
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
        if (width > 0 && height > 0 && (width != app.geometry.width || height != app.geometry.height)) {
            app.geometry.width = width;
            app.geometry.height = height;
            scheduleWindowSave(app);
        }
    }
    return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    App& app = *static_cast<App*>(data);
    // Hiding the window on close withdraws it, which is no choice of the listener's.
    if (app.closing) return FALSE;
    if (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
        app.geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        scheduleWindowSave(app);
    }
    return FALSE;
}

// The page names what plays in its document title; the window shows the
// same, and the shell's own title while the page gives none.
void onViewTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
    App& app = *static_cast<App*>(data);
    if (!app.window) return;
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(app.window), title && *title ? title : app.options.title.c_str());
}

// The web view's own menu (Back, Forward, Stop, Reload, Inspect Element) has
// no place in a player, and its Reload stops the music. The page draws its
// own menus; a right click it leaves alone shows nothing, except in a text
// field, where the editing items stay. Inspect Element stays with --inspector.
bool keptMenuAction(WebKitContextMenuAction action, bool editable, bool inspector) {
    if (action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) return inspector;
    if (!editable) return false;
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT: return true;
        default: return false;
    }
}

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer data) {
    App& app = *static_cast<App*>(data);
    bool editable = hit && webkit_hit_test_result_context_is_editable(hit);
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        if (webkit_context_menu_item_is_separator(entry)) continue;
        if (!keptMenuAction(webkit_context_menu_item_get_stock_action(entry), editable, app.options.inspector))
            webkit_context_menu_remove(menu, entry);
    }
    g_list_free(items);
    // Separators left at either end or side by side go too.
    bool previousSeparator = true;
    items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* item = items; item; item = item->next) {
        auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        bool separator = webkit_context_menu_item_is_separator(entry);
        if (separator && (previousSeparator || !item->next)) {
            webkit_context_menu_remove(menu, entry);
            continue;
        }
        previousSeparator = separator;
    }
    g_list_free(items);
    // TRUE shows nothing at all.
    return webkit_context_menu_get_n_items(menu) == 0;
}

void quitNow(App& app) {
    saveWindowNow(app);
    if (app.window) {
        GtkWidget* window = app.window;
        app.window = nullptr;
        app.view = nullptr;
        gtk_widget_destroy(window);
    }
    gtk_main_quit();
}

// The page is closed properly before the process ends: leaving it runs its
// pagehide handlers, which save what the listener would lose otherwise.
void onViewClose(WebKitWebView* view, gpointer data) {
    App& app = *static_cast<App*>(data);
    if (app.closing) return;
    app.closing = true;
    // The window goes at once (its size and state kept first); the process
    // follows as soon as the page has left (its pagehide handlers saved what
    // they save).
    saveWindowNow(app);
    if (app.window) gtk_widget_hide(app.window);
    webkit_web_view_load_uri(view, closingAddress);
    g_timeout_add(closeGraceMilliseconds, [](gpointer data) -> gboolean {
        quitNow(*static_cast<App*>(data));
        return G_SOURCE_REMOVE;
    }, &app);
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    App& app = *static_cast<App*>(data);
    if (!app.view) return FALSE;
    if (!app.closing) webkit_web_view_try_close(app.view);
    return TRUE;
}

void onScriptFinished(GObject* source, GAsyncResult* result, gpointer data) {
    App& app = *static_cast<App*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        std::fprintf(stderr, "script failed: %s\n", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        app.outcome = RunOutcome::scriptFailed;
    } else {
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        std::printf("%s\n", json ? json : "null");
        std::fflush(stdout);
        g_free(json);
        g_object_unref(value);
        app.outcome = RunOutcome::scriptSucceeded;
    }
    if (app.view && !app.closing) webkit_web_view_try_close(app.view);
}

void runScript(App& app) {
    std::string body =
        "if (document.readyState !== \"complete\")\n"
        "  await new Promise((resolve) => window.addEventListener(\"load\", resolve, { once: true }));\n"
        "return await (async () => {\n" +
        app.options.script.body + "\n})();\n";
    webkit_web_view_call_async_javascript_function(app.view, body.c_str(), -1, nullptr, nullptr,
                                                   "orvina://app/run-script.js", nullptr, onScriptFinished, &app);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    App& app = *static_cast<App*>(data);
    if (!app.loadedOnce && event == WEBKIT_LOAD_COMMITTED) startMark("load-committed");
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (app.closing) {
        quitNow(app);
        return;
    }
    // Each new document starts out assuming it is seen; tell it otherwise.
    if (!app.reportedVisible) reportWindowVisibility(app, true);
    if (!app.loadedOnce) {
        startMark("load-finished");
        app.loadedOnce = true;
        if (app.options.script.enabled) runScript(app);
    }
}

void applyWindowBackground(GtkWidget* window, const std::uint8_t rgba[4]) {
    char css[128];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.3f); }", rgba[0], rgba[1], rgba[2],
                  rgba[3] / 255.0);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

WebKitWebView* createWebView(App& app) {
    const Options& options = app.options;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.dataDirectory.c_str(), "base-cache-directory", options.cacheDirectory.c_str(),
        nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One page of our own, not a browser: the engine's caches sized for
    // browsing many sites hold memory this page never gets back from them.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    if (!options.webExtensionsDirectory.empty())
        webkit_web_context_set_web_extensions_directory(context, options.webExtensionsDirectory.c_str());
    webkit_web_context_register_uri_scheme(context, "orvina", handleSchemeRequest, &app, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "orvina");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvina");

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "orvina", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::orvina", G_CALLBACK(handleScriptMessage), &app);
    std::string script = pageBridgeScript(options.methods);
    WebKitUserScript* userScript =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, userScript);
    webkit_user_script_unref(userScript);

    // A player moves on to the next song by itself when one ends, so the page
    // may start audio without a click.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_unref(context);
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, options.inspector);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

    GdkRGBA background = {options.background[0] / 255.0, options.background[1] / 255.0,
                          options.background[2] / 255.0, options.background[3] / 255.0};
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), &app);
    g_signal_connect(view, "create", G_CALLBACK(refuseNewWindow), &app);
    g_signal_connect(view, "close", G_CALLBACK(onViewClose), &app);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), &app);
    g_signal_connect(view, "notify::title", G_CALLBACK(onViewTitle), &app);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), &app);
    return view;
}

// A render node that no machine has: the device the engine is told about
// where there is none (see chooseRenderer).
constexpr const char* kNoRenderNode = "/dev/dri/none";

// WebKitGTK's DMA-BUF renderer needs a GPU render node; without one (virtual
// displays such as Xvfb, some virtual machines) the page paints nothing at all.
// Use the shared-memory renderer there. This can go once WebKitGTK falls back
// by itself.
//
// Nothing in this process draws with GL then, yet GDK opens GLX with the
// display and the engine asks EGL for the render node before it starts the
// web process: each loads Mesa's software driver, and LLVM with it, about
// 20 MiB of this process's memory for nothing. So GDK's GL is turned off and
// the engine is given a device name instead of looking for one. It hands the
// name on to the web process, where on the shared-memory renderer only WebGL
// would open it (and, failing, go without); the page draws no WebGL. The web
// process still loads Mesa for its own display.
void chooseRenderer() {
    if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) return;
    GDir* dri = g_dir_open("/dev/dri", 0, nullptr);
    bool renderNode = false;
    if (dri) {
        while (const char* name = g_dir_read_name(dri))
            if (g_str_has_prefix(name, "renderD")) renderNode = true;
        g_dir_close(dri);
    }
    if (renderNode) return;
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    g_setenv("GDK_GL", "disable", FALSE);
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderNode, FALSE);
}

// Connects to the session bus and asks it for the accessibility bus on a
// thread of its own while the main thread starts GTK: the web view's
// construction waits for the first, and the engine waits for the second
// before it launches the web process. Either may have to start a bus first
// (the accessibility bus is often started on first demand), which then
// happens beside the rest of the start rather than in its way. A failure
// changes nothing: the engine asks again itself.
void warmSessionBus() {
    (void)startDetachedThread([] {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                      nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
                                                      nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
    });
}

// Shows the window and sends the request to the display server at once,
// rather than when the main loop next runs.
void showWindowNow(App& app) {
    gtk_widget_show(app.window);
    gdk_display_flush(gtk_widget_get_display(app.window));
    startMark("window-shown");
}

}  // namespace

void prepareProcess() {
    chooseRenderer();
    chooseSettingsBackend();
}

Result<RunOutcome> run(const Options& options) {
    InstanceClaim claim;
    if (!options.singleInstance.applicationId.empty()) {
        auto claimed = claimInstance(options.singleInstance.applicationId, options.singleInstance.scope);
        if (!claimed.ok()) return claimed.error();
        claim = std::move(claimed).value();
        if (claim.handedOver) return RunOutcome::handedOver;
    }
    warmSessionBus();
    if (options.onInstanceClaimed) options.onInstanceClaimed();
    startMark("instance-claimed");

    g_set_prgname("orvina");
    g_set_application_name(options.title.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return makeError("cannot open the display");
    startMark("gtk-ready");

    App& app = *new App(options);  // lives as long as the process: worker threads may still hold the context
    for (const auto& method : options.methods) app.methods[method.name] = &method;
    for (const auto& asset : options.assets) app.assets[asset.path] = &asset;

    if (claim.lock && options.singleInstance.onSecondInstance) {
        auto onSecond = options.singleInstance.onSecondInstance;
        claim.lock->listen([onSecond] { onMainThread(onSecond); });
    }

    app.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(app.window), options.title.c_str());
    const WindowGeometry& restored = options.restoredWindow;
    bool restore = restored.width > 0 && restored.height > 0;
    app.geometry = WindowGeometry{restore ? restored.width : options.width, restore ? restored.height : options.height,
                                  restore && restored.maximized};
    app.savedGeometry = app.geometry;
    gtk_window_set_default_size(GTK_WINDOW(app.window), app.geometry.width, app.geometry.height);
    if (app.geometry.maximized) gtk_window_maximize(GTK_WINDOW(app.window));
    GdkGeometry geometry{};
    geometry.min_width = options.minWidth;
    geometry.min_height = options.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(app.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    if (!options.singleInstance.applicationId.empty())
        gtk_window_set_icon_name(GTK_WINDOW(app.window), options.singleInstance.applicationId.c_str());
    applyWindowBackground(app.window, options.background);
    g_signal_connect(app.window, "delete-event", G_CALLBACK(onDeleteEvent), &app);
    gtk_widget_add_events(app.window, GDK_VISIBILITY_NOTIFY_MASK | GDK_STRUCTURE_MASK);
    g_signal_connect(app.window, "configure-event", G_CALLBACK(onWindowConfigure), &app);
    g_signal_connect(app.window, "window-state-event", G_CALLBACK(onWindowState), &app);
    g_signal_connect(app.window, "window-state-event", G_CALLBACK(onWindowShownState), &app);
    g_signal_connect(app.window, "map-event", G_CALLBACK(onWindowMapping), &app);
    g_signal_connect(app.window, "unmap-event", G_CALLBACK(onWindowMapping), &app);
    g_signal_connect(app.window, "visibility-notify-event", G_CALLBACK(onWindowVisibility), &app);

    // The native live backdrop is a trial, off unless asked for (see
    // native_backdrop.h); it chooses the window's visual, so the view comes
    // before the window is shown.
    const char* nativeBackdrop = std::getenv("ORVINA_NATIVE_BACKDROP");
    app.nativeBackdrop = nativeBackdrop && std::string(nativeBackdrop) == "1";
    // The window is shown first, in the page's background colour: making the
    // web view and starting its page each wait on the session bus (GTK's drop
    // targets look for the file transfer portal, the engine for the
    // accessibility bus), which can take a while and need not hold back the
    // window. The view's frames keep that colour until the page paints, so
    // no frame is blank in between.
    if (!app.nativeBackdrop) showWindowNow(app);

    app.view = createWebView(app);
    startMark("view-created");
    if (options.onDrop) {
        auto onDrop = options.onDrop;
        acceptDrops(GTK_WIDGET(app.view), [onDrop](Drop drop) { std::thread(onDrop, std::move(drop)).detach(); });
    }
    if (app.nativeBackdrop) addNativeBackdrop(app.window, app.view);
    gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));

    if (options.onStartup) {
        auto onStartup = options.onStartup;
        Context* context = &app.context;
        // Without a thread the start-up work runs here: it is short, and the page is not loaded yet.
        if (!startDetachedThread([onStartup, context] { onStartup(context); }).ok()) onStartup(context);
    }
    webkit_web_view_load_uri(app.view, pageAddress);
    startMark("load-asked");
    gtk_widget_show(GTK_WIDGET(app.view));
    // A window shown while empty has no focus to give; the page takes it, as
    // it would have had the view been there first.
    gtk_widget_grab_focus(GTK_WIDGET(app.view));
    if (app.nativeBackdrop) showWindowNow(app);
    gtk_main();
    return app.outcome;
}

}  // namespace orvina::shell

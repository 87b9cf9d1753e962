// The orvina:// scheme, the page's own origin: the embedded files, the empty
// document the page leaves for when the window closes, the large bridge
// answers kept for the page to fetch (shell/answer_store.h), and every other
// request handed to the host's fallback handler (media and covers) on a
// worker, answered once it is done.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "common/http/http_message.h"
#include "shell/gtk/body_stream.h"
#include "shell/gtk/running_shell.h"
#include "shell/start_trace.h"

namespace orvina::shell {

namespace {

constexpr const char* closingDocument = "<!doctype html><meta charset=\"utf-8\"><title>Orvina</title>";

// Must run on the GTK main thread; every reply but a kept answer ends here. The body goes into the
// stream by move, so a large file need not be read whole first. A response without a body, such as
// a bare 503, gets an empty stream and length 0, whatever its contentLength says.
void finishWithResponse(WebKitURISchemeRequest* request, http::Response response) {
    // Settled before the next statement moves the body out, after which testing response.body
    // would no longer tell whether there was one.
    std::int64_t length = response.body ? response.contentLength : 0;
    GInputStream* stream = response.body ? newBodyStream(std::move(response.body))
                                         : g_memory_input_stream_new();
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : response.headers.list())
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    // The reply takes over the headers here, so they are not freed below, unlike the reply and the
    // stream, whose local references are dropped.
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    if (const std::string* type = response.headers.get("Content-Type"))
        webkit_uri_scheme_response_set_content_type(reply, type->c_str());
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
    g_object_unref(stream);
}

// A kept bridge answer, its bytes lent to the stream without a copy.
void finishWithAnswer(WebKitURISchemeRequest* request, std::shared_ptr<const std::string> answer) {
    if (!answer) {
        finishWithResponse(request, http::notFoundResponse());
        return;
    }
    // A second owner on the heap keeps the string alive for as long as the engine reads from it,
    // which can be after this function has returned. It is deleted with the last reference to the
    // bytes; without it the stream would read freed memory.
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

// The request as the fallback handler takes it: method, decoded path, headers.
http::Request requestOf(WebKitURISchemeRequest* request) {
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* rawPath = webkit_uri_scheme_request_get_path(request);
    http::Request message;
    message.method = method ? method : "GET";
    message.path = rawPath ? rawPath : "/";
    // Turns /a%20b into "/a b". An invalid escape, as in /a%zz, yields null, and the path then
    // stays as it was sent.
    if (char* decoded = g_uri_unescape_string(message.path.c_str(), nullptr)) {
        message.path = decoded;
        g_free(decoded);
    }
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        SoupMessageHeadersIter iterator;
        soup_message_headers_iter_init(&iterator, headers);
        const char* name;
        const char* value;
        while (soup_message_headers_iter_next(&iterator, &name, &value)) message.headers.add(name, value);
    }
    return message;
}

// Media requests read files: answered on a worker and finished on the main thread.
void answerOnWorker(RunningShell& shell, WebKitURISchemeRequest* request, http::Request message) {
    // Keeps the request alive until it is answered later. Exactly one place gives this reference
    // back: the main-thread step after the worker, or the refusal below.
    g_object_ref(request);
    const http::Handler* fallback = &shell.options.fallback;
    auto queued = shell.mediaRequests.submit([request, fallback, message = std::move(message)]() mutable {
        // Shared because std::function requires work that can be copied, while the response is to
        // be moved, body and all, into the reply.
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
    // Refused work never runs, so the request is answered and released here. This is still the
    // main thread, so no hop is needed.
    if (!queued.ok()) {
        http::Response busy;
        busy.status = 503;
        busy.headers.set("Retry-After", "1");
        finishWithResponse(request, std::move(busy));
        g_object_unref(request);
    }
}

// The order decides who answers: kept answers, the closing document, embedded files, then the
// fallback. An embedded file at /closing would therefore never be served. Methods other than GET
// skip the first three and go straight to the fallback.
void handleSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    RunningShell& shell = *static_cast<RunningShell*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(pageOrigin)) {
        finishWithResponse(request, http::notFoundResponse());
        return;
    }
    http::Request message = requestOf(request);
    // Refers into message, so it must not be used once message is moved to the worker at the end.
    const std::string& path = message.path;

    if (message.method == "GET" && path.starts_with(answerPathPrefix)) {
        finishWithAnswer(request, shell.answers.take(path));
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
        auto asset = shell.assets.find(path == "/" ? "/index.html" : path);
        if (asset != shell.assets.end()) {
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

    // The fallback is optional; without one, whatever is not embedded is a 404.
    if (!shell.options.fallback) {
        finishWithResponse(request, http::notFoundResponse());
        return;
    }
    if (path == "/" || path == "/index.html") startMark("page-request");
    answerOnWorker(shell, request, std::move(message));
}

}  // namespace

void registerPageScheme(RunningShell& shell, WebKitWebContext* context) {
    // Stores pointers into the options' list, which must stay unchanged while the shell runs. Of
    // two assets with the same path, the later wins.
    for (const auto& asset : shell.options.assets) shell.assets[asset.path] = &asset;
    // The shell is passed as a bare pointer with nothing to release it, so it must outlive the
    // context's requests.
    webkit_web_context_register_uri_scheme(context, "orvina", handleSchemeRequest, &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "orvina");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "orvina");
}

}  // namespace orvina::shell

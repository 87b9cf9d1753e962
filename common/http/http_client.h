// A small HTTPS GET client over libcurl, shared by the catalogue queries and
// the floating player's artwork downloads.
//
// Every hop is HTTPS. Redirects are followed by this code rather than by curl
// so that each target is resolved, checked by the caller's hook and only then
// requested; the address each connection is opened to is checked against the
// client's address policy. One overall time limit covers connecting, every
// redirect and the whole body. The client sends no headers of its own but the
// User-Agent it is given (not even curl's default Accept) and keeps no cookies. Calls may run on several threads at once: each
// call has its own curl handles, and the client holds only its options.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "common/http/address_policy.h"

namespace orvina {

class CancelToken;

struct HttpClientOptions {
    // Covers connection, redirects, headers and body of one call together.
    std::chrono::milliseconds timeLimit{std::chrono::seconds(9)};

    // Asked before each redirect is followed, with the absolute target and the
    // number of requests already made for this call (the first one included).
    // An error stops the call with that error. Without a check the client
    // follows at most nine redirects.
    std::function<Result<void>(const std::string& target, std::size_t requestsMade)> redirectCheck;

    // Sent as the User-Agent header of every request when not empty.
    std::string userAgent;

    // Checked on every address a connection is opened to, after name
    // resolution; a refused address fails the call with a text naming it.
    // Under any policy but `any`, proxies named by the environment are not
    // used: the address a proxy connects to could not be checked.
    AddressPolicy addressPolicy = AddressPolicy::any;

    // curl CONNECT_TO entries ("HOST:PORT:CONNECT-TO-HOST:CONNECT-TO-PORT").
    // Empty in the app; tests use it to send allowed host names to a loopback server.
    std::vector<std::string> connectTo;
};

enum class BodyOverLimit {
    Fail,        // the call fails with "body of more than N bytes"
    KeepPrefix,  // the call succeeds with the first N bytes
};

struct HttpGet {
    std::string url;
    std::size_t bodyLimit = std::numeric_limits<std::size_t>::max();
    BodyOverLimit overLimit = BodyOverLimit::Fail;
    // Cancelling aborts the call promptly, whatever it is waiting for. May be null.
    std::shared_ptr<CancelToken> cancel = nullptr;
};

struct HttpResponse {
    long status = 0;
    // Only a 200 response's body is read; any other status ends the call
    // right after the headers, with an empty body.
    std::string body;
    // Set under BodyOverLimit::KeepPrefix when the server sent more than bodyLimit bytes.
    bool truncated = false;
    // The Retry-After header of the answer as sent, or "".
    std::string retryAfter;
};

// Sets up curl and OpenSSL for the whole process and keeps their state until
// the process is gone: worker threads may still be in a transfer while the
// main thread returns from main. To be called first thing in main, before
// anything else uses OpenSSL (which would settle its clean-up at exit).
void prepareHttpsForProcess();

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options);

    Result<HttpResponse> get(const HttpGet& request) const;

    const HttpClientOptions& options() const { return options_; }

private:
    HttpClientOptions options_;
};

// Ends every call in flight, of every client, at once ("request
// cancelled") and refuses later ones: for the process's end, so that no
// transfer outlives what it uses. Cannot be undone.
void stopHttpRequests();

// Resolves a Location value against the URL it came from.
Result<std::string> resolveReference(const std::string& base, const std::string& reference);

}  // namespace orvina

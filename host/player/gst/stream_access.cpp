/*
 * Turns a page's stream address into the final one GStreamer may open, and prepares the element
 * that opens it. resolveStream checks the address itself, then lets the HTTP client request it
 * while a callback judges each redirect and remembers the last one admitted. setUpStreamSource
 * takes redirects away from the source element, since a hop it followed by itself would escape
 * that check.
 */
#include "host/player/gst/stream_access.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <gio/gio.h>

namespace orvina::player {

namespace {

// The authorities of SSL_CERT_FILE, read once; null when it is unset or
// unreadable (the source then trusts the system's store).
GTlsDatabase* listenerAuthorities() {
    static GTlsDatabase* database = nullptr;
    static std::once_flag once;
    // Runs once across threads, so a file that fails to load leaves null for the life of the
    // process.
    std::call_once(once, [] {
        const char* file = std::getenv("SSL_CERT_FILE");
        if (file && *file) database = g_tls_file_database_new(file, nullptr);
    });
    return database;
}

}  // namespace

ResolvedStream resolveStream(const std::string& address, const StreamPolicy& policy, HttpClientOptions options) {
    ResolvedStream resolved;
    if (!policy.allows(address)) {
        resolved.refused = true;
        resolved.error = "the stream's host is not allowed";
        return resolved;
    }
    std::string last = address;
    bool refused = false;
    // Called back during client.get below, it writes `last` and `refused` by reference. Running
    // out of requests leaves `refused` false: only a denial by the policy sets it.
    options.redirectCheck = [&](const std::string& target, std::size_t requestsMade) -> Result<void> {
        constexpr std::size_t kMostRequests = 10;
        if (requestsMade >= kMostRequests) return makeError("too many redirects");
        if (!policy.allows(target)) {
            refused = true;
            return makeError("redirected to a host that is not allowed");
        }
        last = target;
        return success();
    };
    HttpClient client(std::move(options));
    HttpGet request;
    request.url = address;
    request.bodyLimit = 1;
    request.overLimit = BodyOverLimit::KeepPrefix;
    auto answer = client.get(request);
    if (!answer.ok()) {
        resolved.refused = refused;
        resolved.error = answer.error().message;
        return resolved;
    }
    long status = answer.value().status;
    if (status != 200 && status != 206) {
        resolved.error = "the stream answered " + std::to_string(status);
        return resolved;
    }
    resolved.address = last;
    return resolved;
}

void setUpStreamSource(GstElement* source) {
    GObjectClass* type = G_OBJECT_GET_CLASS(source);
    // Having this property is what marks an HTTP source here. Testing first also matters because
    // g_object_set warns about a property the object lacks.
    if (!g_object_class_find_property(type, "automatic-redirect")) return;
    g_object_set(source, "automatic-redirect", FALSE, nullptr);
    if (g_object_class_find_property(type, "user-agent")) g_object_set(source, "user-agent", "Orvina", nullptr);
    // libsoup 3, which the web engine loads, reads no CA file property: the
    // authorities must come as a database.
    if (GTlsDatabase* database = listenerAuthorities(); database && g_object_class_find_property(type, "tls-database"))
        g_object_set(source, "tls-database", database, nullptr);
}

}  // namespace orvina::player

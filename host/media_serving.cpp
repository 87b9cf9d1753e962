// Placeholder until media serving lands: every request is not found.
#include "host/desktop.h"

namespace orvina {

http::Response Desktop::serveMedia(const http::Request&) {
    http::Response response;
    response.status = 404;
    response.headers.set("Content-Type", "text/plain; charset=utf-8");
    response.headers.set("X-Content-Type-Options", "nosniff");
    std::string body = "404 page not found\n";
    response.contentLength = static_cast<std::int64_t>(body.size());
    response.body = http::memoryBody(body);
    return response;
}

}  // namespace orvina

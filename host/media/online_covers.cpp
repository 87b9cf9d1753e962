#include "host/media/online_covers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/base/file_util.h"
#include "common/http/range_engine.h"

namespace orvina {

namespace {

// The media type the first bytes show: PNG's signature or JPEG's start of image.
const char* mediaTypeOf(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (head.starts_with("\xFF\xD8\xFF")) return "image/jpeg";
    return nullptr;
}

}  // namespace

bool isOnlineCoverRequest(const http::Request& request) { return request.path.starts_with(onlineCoverPath); }

http::Response serveOnlineCover(const ArtworkClient& client, const std::string& root, const http::Request& request) {
    if (request.method != "GET" && request.method != "HEAD") return http::notFoundResponse();
    if (!isOnlineCoverRequest(request)) return http::notFoundResponse();
    const std::string address = request.path.substr(onlineCoverPath.size());
    const std::string path = fetchArtwork(client, root, nullptr, address);
    if (path.empty()) return http::notFoundResponse();

    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return http::notFoundResponse();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return http::notFoundResponse();
    // The cache holds only checked pictures, but its files are the user's to
    // change: the type sent is the one the bytes show.
    char head[8] = {};
    ssize_t got = ::pread(file.get(), head, sizeof head, 0);
    const char* mediaType = got > 0 ? mediaTypeOf(std::string_view(head, static_cast<std::size_t>(got))) : nullptr;
    if (!mediaType) return http::notFoundResponse();

    http::Headers headers;
    headers.set("Content-Type", mediaType);
    headers.set("X-Content-Type-Options", "nosniff");
    return http::serveFileContent(request, std::move(headers), std::move(file), static_cast<std::int64_t>(info.st_size),
                                  static_cast<std::int64_t>(info.st_mtim.tv_sec));
}

}  // namespace orvina

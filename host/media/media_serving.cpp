/*
 * Turns a request path into an open file under the library root. serveMedia takes the path apart,
 * looks up the track, picks file name and media type, then opens and checks the file and hands its
 * descriptor to the range engine. The id in the path only selects a track: file names are built
 * from the track's own fields.
 */
#include "host/media/media_serving.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "common/base/digest.h"
#include "common/base/file_util.h"
#include "common/base/image_header.h"
#include "common/http/range_engine.h"
#include "host/library/media_types.h"

namespace orvina {

namespace {

http::Response notFound() { return http::notFoundResponse(); }

// Gives one part more than there are slashes: "local/track/ab" gives three, and an empty path
// gives one empty part.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    while (true) {
        auto slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) return parts;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

http::Response serveMedia(const LibraryFolder& library, const http::Request& request) {
    if (request.method != "GET" && request.method != "HEAD") return notFound();
    std::string_view path = request.path;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    auto parts = splitPath(path);
    if (parts.size() != 3 || parts[0] != "local") return notFound();

    auto found = trackWithId(library, std::string(parts[2]));
    if (!found) return notFound();
    const Track& track = *found;

    std::string mediaType;
    std::string fileName;
    if (parts[1] == "cover") {
        mediaType = track.Art;
        fileName = track.ID + ".cover";
    } else if (parts[1] == "track") {
        mediaType = std::string(mediaTypeForExtension(track.Ext));
        fileName = track.ID + track.Ext;
    } else {
        return notFound();
    }
    if (mediaType.empty()) return notFound();
    // The ID becomes part of a path below the root, so its form is checked before anything is
    // opened.
    if (!isSha256Hex(track.ID)) return notFound();

    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG check below
    // then turns it away.
    FileDescriptor file(::open(joinPath(library.root, fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return notFound();
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return notFound();
    // A cover stored before covers were checked at import may be far too
    // large to decode: the page shows the song without it.
    if (parts[1] == "cover" && !pictureFileWithinLimits(file.get())) return notFound();

    http::Headers headers;
    headers.set("Content-Type", mediaType);
    headers.set("X-Content-Type-Options", "nosniff");
    return http::serveFileContent(request, std::move(headers), std::move(file), static_cast<std::int64_t>(info.st_size),
                                  static_cast<std::int64_t>(info.st_mtim.tv_sec));
}

}  // namespace orvina

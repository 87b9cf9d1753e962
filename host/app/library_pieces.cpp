/*
 * Answers a GET for the library with a body whose text is made while it is read. Building the
 * response only stores the library getter; the first read calls it, and later reads copy out one
 * piece at a time, fetching the next once the last is used up.
 */
#include "host/app/library_pieces.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "host/library/library_answer.h"

namespace orvina {

namespace {

class LibraryPiecesBody : public http::BodySource {
public:
    explicit LibraryPiecesBody(std::function<Result<const LibraryFolder*>()> library) : library_(std::move(library)) {}

    std::int64_t read(char* buffer, std::size_t capacity) override {
        if (!columns_) {
            auto library = library_();
            if (!library.ok()) return -1;
            columns_.emplace(*library.value());
        }
        // A loop rather than a single test, so that a piece with no text is skipped: returning 0
        // for it would end the body early.
        while (offset_ == pending_.size()) {
            pending_.clear();
            offset_ = 0;
            if (!columns_->next(pending_)) return 0;
        }
        // With capacity 4, a 10-byte piece goes out as 4, 4 and 2 bytes; offset_ then equals its
        // size.
        const std::size_t count = std::min(capacity, pending_.size() - offset_);
        std::memcpy(buffer, pending_.data() + offset_, count);
        offset_ += count;
        return static_cast<std::int64_t>(count);
    }

private:
    std::function<Result<const LibraryFolder*>()> library_;
    std::optional<LibraryColumns> columns_;
    std::string pending_;
    std::size_t offset_ = 0;
};

}  // namespace

bool isLibraryPiecesRequest(const http::Request& request) {
    return request.path == libraryPiecesPath;
}

http::Response libraryPiecesResponse(const http::Request& request,
                                     std::function<Result<const LibraryFolder*>()> library) {
    if (request.method != "GET") return http::notFoundResponse();
    http::Response response;
    response.headers.set("Content-Type", "application/x-ndjson; charset=utf-8");
    response.headers.set("Cache-Control", "no-store");
    response.headers.set("X-Content-Type-Options", "nosniff");
    response.body = std::make_unique<LibraryPiecesBody>(std::move(library));
    response.contentLength = -1;  // written as it is read
    return response;
}

}  // namespace orvina

/*
 * Stores header fields as a list in the order they were added and supplies bodies that are pulled
 * in pieces. Lookup and removal compare names through sameName, so "content-type" and
 * "Content-Type" are one header. memoryBody wraps a string in a BodySource that remembers how far
 * it has been read, and drainBody pulls from a BodySource until it gives no more.
 */
#include "common/http/http_message.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace orvina::http {

namespace {
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

class MemoryBody final : public BodySource {
public:
    explicit MemoryBody(std::string bytes) : bytes_(std::move(bytes)) {}
    std::int64_t read(char* buffer, std::size_t capacity) override {
        // Once everything has been read this is 0, which callers take as the end; offset_ never
        // goes back, so a body can be read through once.
        std::size_t count = std::min(capacity, bytes_.size() - offset_);
        std::memcpy(buffer, bytes_.data() + offset_, count);
        offset_ += count;
        return static_cast<std::int64_t>(count);
    }

private:
    std::string bytes_;
    std::size_t offset_ = 0;
};
}  // namespace

const std::string* Headers::get(std::string_view name) const {
    for (const auto& header : list_)
        if (sameName(header.name, name)) return &header.value;
    return nullptr;
}

void Headers::set(std::string_view name, std::string value) {
    remove(name);
    list_.push_back({std::string(name), std::move(value)});
}

void Headers::add(std::string_view name, std::string value) { list_.push_back({std::string(name), std::move(value)}); }

void Headers::remove(std::string_view name) {
    list_.erase(std::remove_if(list_.begin(), list_.end(), [&](const Header& h) { return sameName(h.name, name); }),
                list_.end());
}

Response notFoundResponse() {
    Response response;
    response.status = 404;
    response.headers.set("Content-Type", "text/plain; charset=utf-8");
    response.headers.set("X-Content-Type-Options", "nosniff");
    std::string body = "404 page not found\n";
    // The size is taken before the string is moved into the body.
    response.contentLength = static_cast<std::int64_t>(body.size());
    response.body = memoryBody(std::move(body));
    return response;
}

std::unique_ptr<BodySource> memoryBody(std::string bytes) { return std::make_unique<MemoryBody>(std::move(bytes)); }

std::string drainBody(BodySource& body) {
    std::string out;
    char buffer[65536];
    for (;;) {
        std::int64_t count = body.read(buffer, sizeof buffer);
        // The end and a read error both stop the loop, so the result holds whatever was read until
        // then.
        if (count <= 0) break;
        out.append(buffer, static_cast<std::size_t>(count));
    }
    return out;
}

}  // namespace orvina::http

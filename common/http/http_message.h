// Transport-free HTTP messages. The shell's fallback handler and the loopback
// audio server both turn their requests into a Request, call one handler and
// send the Response it gives, pulling the body in pieces so that large files
// are never held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvina::http {

struct Header {
    std::string name;
    std::string value;
};

class Headers {
public:
    // First value of a header, names compared without regard to case; null when absent.
    const std::string* get(std::string_view name) const;
    // Replaces every earlier value of the header.
    void set(std::string_view name, std::string value);
    void add(std::string_view name, std::string value);
    void remove(std::string_view name);
    const std::vector<Header>& list() const { return list_; }

private:
    std::vector<Header> list_;
};

struct Request {
    std::string method;  // as received, e.g. "GET"
    std::string path;    // the URL's path, percent-decoded
    Headers headers;
};

// A response body that is produced on demand.
class BodySource {
public:
    virtual ~BodySource() = default;
    // Fills up to `capacity` bytes; gives the count, 0 at the end, or -1 on a read error.
    virtual std::int64_t read(char* buffer, std::size_t capacity) = 0;
};

struct Response {
    int status = 200;
    Headers headers;
    std::unique_ptr<BodySource> body;  // null for an empty body
    std::int64_t contentLength = 0;    // bytes the body will give
};

using Handler = std::function<Response(const Request&)>;

// 404 with the plain-text body "404 page not found" and a line end.
Response notFoundResponse();

// A body held in memory (small texts such as error pages).
std::unique_ptr<BodySource> memoryBody(std::string bytes);

// Reads a whole body into a string (tests and small answers only).
std::string drainBody(BodySource& body);

}  // namespace orvina::http

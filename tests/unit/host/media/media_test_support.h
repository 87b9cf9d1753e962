// Shared fixtures of the media suites: a raw HTTP/1.1 client over a loopback
// TCP socket, besides the temporary folder and file helpers of test_files.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "tests/support/test_files.h"

namespace orvina::testing {

inline constexpr std::chrono::seconds networkTimeout{10};

struct RawResponse {
    bool complete = false;  // a status line and headers arrived
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;                           // everything after the headers until the server closed
    const std::string* header(const std::string& lowerName) const {
        auto found = headers.find(lowerName);
        return found == headers.end() ? nullptr : &found->second;
    }
};

// A connected loopback socket with bounded waits.
class RawConnection {
public:
    explicit RawConnection(int port);
    // From another loopback address (127.0.0.2, …): another client to the server.
    RawConnection(int port, const char* fromAddress);
    ~RawConnection();
    bool connected() const { return fd_ >= 0; }
    bool send(const std::string& bytes);
    // Reads up to `count` bytes (fewer at the end of the stream or the timeout).
    std::string receive(std::size_t count, std::chrono::milliseconds timeout = networkTimeout);
    // Reads until the server closes the connection or the timeout passes.
    std::string receiveAll(std::chrono::milliseconds timeout = networkTimeout);
    // Reads until "\r\n\r\n"; gives the header block (with it) and keeps what followed.
    std::string receiveHeaders(std::chrono::milliseconds timeout = networkTimeout);
    std::string takeBuffered();
    // Whether the server has closed the connection: the end of the stream
    // (or a reset) arrives within `timeout`, after any bytes it sent first.
    bool closedByServer(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    std::string buffered_;
};

RawResponse parseResponse(const std::string& bytes);

// Sends one request with "Connection: close" and reads the whole answer.
RawResponse roundTrip(int port, const std::string& requestText);

// "http://127.0.0.1:PORT/TOKEN" into its parts.
struct BaseUrl {
    int port = 0;
    std::string token;
};
BaseUrl parseBaseUrl(const std::string& baseUrl);

}  // namespace orvina::testing

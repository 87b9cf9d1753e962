/*
 * Talks to a server on the loopback interface in raw bytes, so tests can send exact request text
 * and see exactly what comes back. A connection sends text, then reads by count, up to the end of
 * the headers, or until the server closes. Bytes read but not yet handed out wait in buffered_,
 * which the next read takes first. Parsing is separate and works on the collected text; roundTrip
 * joins the steps for a single request.
 */
#include "tests/unit/host/media/media_test_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvina::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

RawConnection::RawConnection(int port) : RawConnection(port, nullptr) {}

// A failure at any step leaves fd_ at -1, which the destructor takes as nothing to close. When a
// source address is given, it is bound with port 0, so the system picks a free port.
RawConnection::RawConnection(int port, const char* fromAddress) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    if (fromAddress) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, fromAddress, &from.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // A single call may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a
        // closed peer an error return; otherwise SIGPIPE could end the test process.
        ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// Returns at most count bytes, and fewer on timeout, close or error, which the caller cannot tell
// apart. With 10 bytes buffered and a count of 4, it returns 4, keeps 6 and never touches the
// socket.
std::string RawConnection::receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::string out = takeBuffered();
    if (out.size() > count) {
        buffered_ = out.substr(count);
        out.resize(count);
    }
    // One deadline covers the whole call, so a server that trickles bytes cannot extend the wait.
    auto deadline = Clock::now() + timeout;
    char buffer[65536];
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd poller{fd_, POLLIN, 0};
        if (::poll(&poller, 1, static_cast<int>(left)) <= 0) break;
        ssize_t got = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Reads and discards until the connection ends, so data still arriving is lost to later reads. A
// reset counts as closed too; a timeout gives false.
bool RawConnection::closedByServer(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd poller{fd_, POLLIN, 0};
        if (::poll(&poller, 1, static_cast<int>(left)) <= 0) return false;
        ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) return true;
    }
}

std::string RawConnection::receiveAll(std::chrono::milliseconds timeout) {
    // The count is too large to be reached, so reading ends on close or timeout. A connection kept
    // open costs the full timeout.
    return receive(static_cast<std::size_t>(-1) / 2, timeout);
}

std::string RawConnection::receiveHeaders(std::chrono::milliseconds timeout) {
    std::string out = takeBuffered();
    auto deadline = Clock::now() + timeout;
    while (out.find("\r\n\r\n") == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // One byte at a time, so the socket is never read past the blank line and the body stays
        // there for the next call.
        std::string more = receive(1, left);
        if (more.empty()) break;
        out += more;
    }
    auto end = out.find("\r\n\r\n");
    if (end == std::string::npos) return out;
    // Only bytes that were already buffered can extend past the headers. They go back for the next
    // read.
    buffered_ = out.substr(end + 4);
    return out.substr(0, end + 4);
}

std::string RawConnection::takeBuffered() {
    std::string out;
    out.swap(buffered_);
    return out;
}

// Without a blank line or a valid status line, complete is not set here. When it is set, the head
// was parsed; the body is whatever followed and is not checked against Content-Length.
RawResponse parseResponse(const std::string& bytes) {
    RawResponse response;
    auto end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) return response;
    std::string head = bytes.substr(0, end);
    response.body = bytes.substr(end + 4);
    std::size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    if (statusLine.size() < 12 || statusLine.rfind("HTTP/1.", 0) != 0) return response;
    // "HTTP/1.1 " is nine characters, so the code starts at index 9, and the minimum of 12 leaves
    // room for three digits.
    response.status = std::atoi(statusLine.c_str() + 9);
    while (lineEnd != std::string::npos) {
        std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        // Names are stored in lower case, so look them up that way. A repeated header keeps its
        // last value.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        response.headers[name] = value;
    }
    response.complete = true;
    return response;
}

// Reads until the server closes, so the request should ask for that to avoid waiting out the
// timeout. A failed connect or send gives a default response.
RawResponse roundTrip(int port, const std::string& requestText) {
    RawConnection connection(port);
    if (!connection.connected() || !connection.send(requestText)) return {};
    return parseResponse(connection.receiveAll());
}

// Text after the prefix such as "8080/abc/" gives port 8080 and token "abc/", trailing slash
// included. Another host or a missing slash leaves the parts at their defaults.
BaseUrl parseBaseUrl(const std::string& baseUrl) {
    BaseUrl parts;
    const std::string prefix = "http://127.0.0.1:";
    if (baseUrl.rfind(prefix, 0) != 0) return parts;
    auto slash = baseUrl.find('/', prefix.size());
    if (slash == std::string::npos) return parts;
    parts.port = std::atoi(baseUrl.substr(prefix.size(), slash - prefix.size()).c_str());
    parts.token = baseUrl.substr(slash + 1);
    return parts;
}

}  // namespace orvina::testing

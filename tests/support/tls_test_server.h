// Starts tests/tls/tls_server.py (a scripted HTTPS server on 127.0.0.1 with a
// throw-away certificate authority) for one suite, and reads what it saw.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/test_files.h"

namespace orvina::testing {

// How long a suite waits for the server to print its port.
inline constexpr std::chrono::seconds serverStartLimit{30};

class TlsTestServer {
public:
    // Null (with `failure` filled) when the server did not come up in time.
    static std::unique_ptr<TlsTestServer> start(std::string& failure);
    ~TlsTestServer();

    int port() const { return port_; }
    const std::string& folder() const { return folder_; }
    std::string caFile() const { return folder_ + "/ca.pem"; }
    // "https://127.0.0.1:PORT" + path
    std::string url(const std::string& path) const;
    // The CONNECT_TO entry that sends every host name to this server.
    std::string connectEverything() const;

    // Served under /body/NAME/.
    void writeBody(const std::string& name, const std::string& bytes) const;

    // Every request so far, oldest first: {"path": ..., "headers": [[name, value], ...]}.
    std::vector<nlohmann::json> requests() const;

private:
    TlsTestServer() = default;
    int pid_ = -1;
    int port_ = 0;
    std::string folder_;
};

// A socket that listens on 127.0.0.1 and never accepts: connections complete
// in the kernel and then hear nothing, not even a TLS handshake.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace orvina::testing

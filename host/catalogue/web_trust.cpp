/*
 * Fetches the certificate a server presents for an https address, after a TLS handshake has
 * verified it against one authority file. The address is split into host and port, a non-blocking
 * socket is connected, and the handshake runs over that socket under one deadline. The same host
 * string is used for the lookup, the certificate check and the result. A failing step returns its
 * error and the later ones do not run.
 */
#include "host/catalogue/web_trust.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace orvina {

namespace {

struct Endpoint {
    std::string host;
    std::string port;
};

// The text after the scheme is cut at the first "/", "?" or "#", then split: "name:8443/songs"
// becomes "name:8443", giving host "name" and port "8443", while "name/songs" keeps port "443".
Result<Endpoint> endpointOf(const std::string& url) {
    const std::string scheme = "https://";
    if (url.compare(0, scheme.size(), scheme) != 0) return makeError("not an https address");
    std::string rest = url.substr(scheme.size());
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.find('@') != std::string::npos) return makeError("user information is not accepted");
    Endpoint endpoint{rest, "443"};
    // A bracketed IPv6 host has colons of its own, so it must be handled before the split at the
    // last colon.
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos) return makeError("malformed host");
        endpoint.host = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] == ':') endpoint.port = rest.substr(close + 2);
    } else if (auto colon = rest.rfind(':'); colon != std::string::npos) {
        endpoint.host = rest.substr(0, colon);
        endpoint.port = rest.substr(colon + 1);
    }
    if (endpoint.host.empty() || endpoint.port.empty()) return makeError("malformed host");
    return endpoint;
}

std::string opensslError() {
    unsigned long code = ERR_get_error();
    if (code == 0) return "tls handshake failed";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Tries the looked-up addresses in order until one connects. The caller owns the returned
// descriptor, which stays non-blocking; the handshake loop relies on that to keep its deadline.
Result<int> connectWithin(const Endpoint& endpoint, int timeoutMilliseconds) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    if (int failure = getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &addresses); failure != 0)
        return makeError(std::string("lookup ") + endpoint.host + ": " + gai_strerror(failure));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(addresses, freeaddrinfo);
    for (addrinfo* address = addresses; address; address = address->ai_next) {
        int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return fd;
        // Becoming writable only means that the attempt has ended; SO_ERROR tells whether it
        // succeeded. After a refusal this socket is closed and the next address gets its turn.
        if (errno == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            if (::poll(&waiting, 1, timeoutMilliseconds) == 1 &&
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                return fd;
        }
        ::close(fd);
    }
    return makeError("could not connect to " + endpoint.host + ":" + endpoint.port);
}

}  // namespace

Result<VerifiedCertificate> fetchVerifiedCertificate(const std::string& url, const std::string& authorityFile,
                                                     int timeoutSeconds) {
    auto endpoint = endpointOf(url);
    if (!endpoint.ok()) return endpoint.error();
    auto connected = connectWithin(endpoint.value(), timeoutSeconds * 1000);
    if (!connected.ok()) return connected.error();
    int fd = connected.value();
    // Declared before the TLS objects so that it is destroyed after them. SSL_set_fd leaves
    // closing to the caller, so this guard does the one close.
    std::unique_ptr<int, void (*)(int*)> socketGuard(&fd, [](int* f) { ::close(*f); });

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) return makeError(opensslError());
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Only this file's authorities count here: the system's store is not loaded, so a chain that
    // ends elsewhere fails the handshake.
    if (SSL_CTX_load_verify_locations(context.get(), authorityFile.c_str(), nullptr) != 1)
        return makeError("read " + authorityFile + ": " + opensslError());
    std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), SSL_free);
    if (!tls) return makeError(opensslError());
    X509_VERIFY_PARAM* parameters = SSL_get0_param(tls.get());
    // A numeric address is matched against the certificate's IP entries. Other hosts are matched
    // by name and also sent as SNI, which does not allow literal addresses.
    if (X509_VERIFY_PARAM_set1_ip_asc(parameters, endpoint.value().host.c_str()) != 1) {
        X509_VERIFY_PARAM_set1_host(parameters, endpoint.value().host.c_str(), 0);
        SSL_set_tlsext_host_name(tls.get(), endpoint.value().host.c_str());
    }
    SSL_set_fd(tls.get(), fd);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        int done = SSL_connect(tls.get());
        if (done == 1) break;
        int reason = SSL_get_error(tls.get(), done);
        if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) return makeError(opensslError());
        // Each wait gets only what remains of the whole handshake's time: with 5 seconds allowed
        // and 1.2 spent, poll waits at most 3800 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return makeError("tls handshake timed out");
        pollfd waiting{fd, static_cast<short>(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&waiting, 1, static_cast<int>(left.count()));
    }
    if (SSL_get_verify_result(tls.get()) != X509_V_OK) return makeError("certificate not trusted");

    X509* peer = SSL_get1_peer_certificate(tls.get());
    if (!peer) return makeError("no server certificate");
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(out.get(), peer);
    X509_free(peer);
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, so the text is copied into the result before
    // the BIO is freed.
    long size = BIO_get_mem_data(out.get(), &data);
    SSL_shutdown(tls.get());
    return VerifiedCertificate{endpoint.value().host, std::string(data, static_cast<std::size_t>(size))};
}

}  // namespace orvina

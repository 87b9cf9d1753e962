// The web view is told to accept a discovery service's certificate only after
// the host has verified it against SSL_CERT_FILE itself.
#include <chrono>

#include <gtest/gtest.h>

#include "host/catalogue/web_trust.h"
#include "tests/support/tls_test_server.h"

namespace orvina {
namespace {

// The tests share one TLS server, started before the first of them and deleted after the last, so
// a test must leave it as it found it. Each test passes that server's address and an authority
// file to fetchVerifiedCertificate and looks at whether a certificate comes back.
class WebTrust : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string failure;
        // release() takes the server out of its owning pointer, so from here TearDownTestSuite
        // alone frees it.
        server = testing::TlsTestServer::start(failure).release();
        ASSERT_NE(server, nullptr) << failure;
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static testing::TlsTestServer* server;
};

testing::TlsTestServer* WebTrust::server = nullptr;

TEST_F(WebTrust, GivesTheCertificateOfAServiceTheFileVouchesFor) {
    auto verified = fetchVerifiedCertificate(server->url("/tessary/api/discovery/"), server->caFile());
    ASSERT_TRUE(verified.ok()) << verified.error().message;
    EXPECT_EQ(verified.value().host, "127.0.0.1");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the PEM text begins with that line.
    EXPECT_EQ(verified.value().pem.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
}

TEST_F(WebTrust, RefusesWhatTheFileDoesNotVouchFor) {
    // Each case departs from the accepted call in one respect, and the name says which in a
    // failure message.
    struct Case {
        const char* name;
        std::string url;
        std::string authorities;
    } cases[] = {
        {"another authority", server->url("/"), "/etc/ssl/certs/ca-certificates.crt"},
        {"missing authority file", server->url("/"), server->folder() + "/absent.pem"},
        {"plain http", "http://127.0.0.1:" + std::to_string(server->port()) + "/", server->caFile()},
        {"user information", "https://user@127.0.0.1:" + std::to_string(server->port()) + "/", server->caFile()},
    };
    for (const auto& test : cases) {
        auto verified = fetchVerifiedCertificate(test.url, test.authorities);
        EXPECT_FALSE(verified.ok()) << test.name;
    }
}

TEST_F(WebTrust, GivesUpOnASilentServerWithinItsLimit) {
    testing::SilentListener silent;
    auto started = std::chrono::steady_clock::now();
    auto verified = fetchVerifiedCertificate("https://127.0.0.1:" + std::to_string(silent.port()) + "/",
                                             server->caFile(), 1);
    EXPECT_FALSE(verified.ok());
    // The bound is far above the limit of 1 passed in, so a slow machine does not fail the test,
    // yet a call that waited on the silent server would.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace orvina

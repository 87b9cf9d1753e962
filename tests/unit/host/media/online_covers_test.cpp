// The page's online covers: "/online/cover/" + an address, answered from the
// artwork cache, which fetches an allowed address first when it lacks it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/media/online_covers.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/test_files.h"
#include "tests/support/tls_test_server.h"

namespace orvina {
namespace {

using namespace testing;

// Sends hand-built requests straight to serveOnlineCover and checks the status, headers and bytes
// that come back. One TLS test server lives for the whole suite, while each test has its own cache
// folder and client, so its first request finds nothing cached. The server's request log is shared
// by the tests, which therefore compare its size before and after instead of expecting a fixed
// number.
class ArtworkPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string failure;
        server = TlsTestServer::start(failure).release();
        ASSERT_NE(server, nullptr) << failure;
        ::setenv("SSL_CERT_FILE", server->caFile().c_str(), 1);
        server->writeBody("jpeg", jpegHeader(480, 480, 3000));
        server->writeBody("gif", gifHeader(10, 10));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // The suite's setup may have failed and left the pointer null, and the lines below
        // dereference it.
        if (!server) GTEST_SKIP() << "no test server";
        HttpClientOptions options = ArtworkClient::defaultOptions();
        options.connectTo = {server->connectEverything()};
        options.addressPolicy = AddressPolicy::publicOrLoopback;  // every name reaches the test server
        client = std::make_unique<ArtworkClient>(options);
    }

    http::Response get(const std::string& address, const char* method = "GET", const char* range = nullptr) {
        http::Request request;
        request.method = method;
        request.path = std::string(onlineCoverPath) + address;
        if (range) request.headers.set("Range", range);
        return serveOnlineCover(*client, root.path(), request);
    }
    static std::string body(http::Response& response) { return response.body ? http::drainBody(*response.body) : ""; }

    static TlsTestServer* server;
    TemporaryFolder root;
    std::unique_ptr<ArtworkClient> client;
};
TlsTestServer* ArtworkPageTest::server = nullptr;

TEST_F(ArtworkPageTest, FetchesOnceThenServesTheCachedPictureWithItsType) {
    const std::string address = "https://cn1.audius.co/body/jpeg/480x480.jpg";
    auto first = get(address);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(*first.headers.get("Content-Type"), "image/jpeg");
    EXPECT_EQ(body(first), jpegHeader(480, 480, 3000));

    // Counted after the first request, which did the fetching; the HEAD and range requests below
    // must leave the number as it is.
    std::size_t requests = server->requests().size();
    auto head = get(address, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, nullptr);
    EXPECT_EQ(head.contentLength, 3000);
    auto part = get(address, "GET", "bytes=0-3");
    EXPECT_EQ(part.status, 206);
    // Both ends of a range are inclusive, so bytes=0-3 means four bytes.
    EXPECT_EQ(body(part), jpegHeader(480, 480, 3000).substr(0, 4));
    EXPECT_EQ(server->requests().size(), requests) << "later answers come from the cache";
}

TEST_F(ArtworkPageTest, AnswersNotFoundForWhatTheCacheRefuses) {
    std::size_t requests = server->requests().size();
    // The path of the first three leads to a real picture on the test server, so the 404 must come
    // from the host, the scheme or the port.
    for (const char* address : {"https://elsewhere.example/body/jpeg/", "http://cn1.audius.co/body/jpeg/",
                                "https://cn1.audius.co:8443/body/jpeg/", "", "not an address"}) {
        EXPECT_EQ(get(address).status, 404) << address;
    }
    EXPECT_EQ(server->requests().size(), requests) << "refused addresses are never fetched";
    // Checked after the counts are compared, because these hosts are allowed and the server may
    // well be asked.
    EXPECT_EQ(get("https://cn1.audius.co/body/gif/").status, 404) << "only PNG and JPEG are kept";
    EXPECT_EQ(get("https://cn1.audius.co/status/404/").status, 404);
    EXPECT_EQ(get("https://cn1.audius.co/body/jpeg/", "POST").status, 404);
}

TEST_F(ArtworkPageTest, AFileChangedInTheCacheIsNotServedAsAPicture) {
    const std::string address = "https://cn2.audius.co/body/jpeg/a.jpg";
    ASSERT_EQ(get(address).status, 200);
    // The request above left the picture at this path, so the same address now meets the replaced
    // bytes: content is checked when served, not just when fetched.
    writeFile(artworkCachePath(root.path(), address), "<html>not a picture</html>");
    EXPECT_EQ(get(address).status, 404);
}

}  // namespace
}  // namespace orvina

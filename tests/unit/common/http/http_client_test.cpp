// The HTTPS client's own rules: https on every hop, the redirect hook, the
// body limit and cancellation while nothing arrives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "common/base/cancel_token.h"
#include "common/http/http_client.h"
#include "tests/support/tls_test_server.h"

namespace orvina {
namespace {

using namespace testing;

constexpr auto longLimit = std::chrono::seconds(30);
constexpr auto cancelAfter = std::chrono::milliseconds(300);
constexpr auto slack = std::chrono::seconds(3);

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string failure;
        server = TlsTestServer::start(failure).release();
        ASSERT_NE(server, nullptr) << failure;
        ::setenv("SSL_CERT_FILE", server->caFile().c_str(), 1);
        server->writeBody("hundred", std::string(100, 'h'));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!server) GTEST_SKIP() << "no test server";
    }
    static std::size_t requestCount() { return server->requests().size(); }

    static TlsTestServer* server;
};
TlsTestServer* HttpClientTest::server = nullptr;

TEST_F(HttpClientTest, EveryHopMustBeHttps) {
    HttpClient client(HttpClientOptions{});
    std::size_t before = requestCount();
    auto plain = client.get({.url = "http://127.0.0.1:" + std::to_string(server->port()) + "/body/hundred/"});
    ASSERT_FALSE(plain.ok());
    EXPECT_NE(plain.error().message.find("not https"), std::string::npos) << plain.error().message;
    EXPECT_EQ(requestCount(), before);

    auto downgraded = client.get({.url = server->url("/goto?to=http%3A%2F%2F127.0.0.1%3A" +
                                                     std::to_string(server->port()) + "%2Fbody%2Fhundred%2F")});
    ASSERT_FALSE(downgraded.ok());
    EXPECT_NE(downgraded.error().message.find("not https"), std::string::npos) << downgraded.error().message;
    EXPECT_EQ(requestCount(), before + 1);
}

TEST_F(HttpClientTest, TheRedirectHookSeesEachAbsoluteTargetAndTheRequestCount) {
    std::vector<std::pair<std::string, std::size_t>> seen;
    HttpClientOptions options;
    options.redirectCheck = [&seen](const std::string& target, std::size_t requestsMade) -> Result<void> {
        seen.emplace_back(target, requestsMade);
        return success();
    };
    HttpClient client(options);
    auto response = client.get({.url = server->url("/redirect/2/body/hundred/?x=1")});
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(response.value().status, 200);
    EXPECT_EQ(response.value().body, std::string(100, 'h'));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::size_t>>{
                        {server->url("/redirect/1/body/hundred/?x=1"), 1},
                        {server->url("/redirect/0/body/hundred/?x=1"), 2}}));

    options.redirectCheck = [](const std::string&, std::size_t) -> Result<void> { return makeError("no thanks"); };
    auto refused = HttpClient(options).get({.url = server->url("/redirect/1/body/hundred/")});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "get " + server->url("/redirect/1/body/hundred/") + ": no thanks");
}

TEST_F(HttpClientTest, TheBodyLimitKeepsAPrefixOrFails) {
    HttpClient client(HttpClientOptions{});
    const std::string url = server->url("/body/hundred/");
    auto kept = client.get({.url = url, .bodyLimit = 10, .overLimit = BodyOverLimit::KeepPrefix});
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value().body, std::string(10, 'h'));
    EXPECT_TRUE(kept.value().truncated);

    auto failed = client.get({.url = url, .bodyLimit = 99, .overLimit = BodyOverLimit::Fail});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "get " + url + ": body of more than 99 bytes");

    auto exact = client.get({.url = url, .bodyLimit = 100, .overLimit = BodyOverLimit::Fail});
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact.value().body.size(), 100u);
    EXPECT_FALSE(exact.value().truncated);

    auto notFound = client.get({.url = server->url("/status/404/")});
    ASSERT_TRUE(notFound.ok());
    EXPECT_EQ(notFound.value().status, 404);
    EXPECT_EQ(notFound.value().body, "");  // only a 200's body is read
}

TEST_F(HttpClientTest, CancelEndsACallThatIsStillConnecting) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    HttpClientOptions options;
    options.timeLimit = longLimit;
    HttpClient client(options);
    auto context = CancelToken::create();
    std::thread canceller([context] {
        std::this_thread::sleep_for(cancelAfter);
        context->cancel();
    });
    auto started = std::chrono::steady_clock::now();
    auto response = client.get({.url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/", .cancel = context});
    auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    ASSERT_FALSE(response.ok());
    EXPECT_NE(response.error().message.find("cancelled"), std::string::npos) << response.error().message;
    EXPECT_LT(took, cancelAfter + slack);
}

// The process's end: every call in flight ends at once, with no
// token of its own, and later calls are refused at once. (Each test case
// runs in a process of its own, so the stop reaches no other case.)
TEST_F(HttpClientTest, TheProcessStopEndsEveryCallInFlightAndRefusesNewOnes) {
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    HttpClientOptions options;
    options.timeLimit = longLimit;
    HttpClient client(options);
    const std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
    std::thread stopper([] {
        std::this_thread::sleep_for(cancelAfter);
        stopHttpRequests();
    });
    auto started = std::chrono::steady_clock::now();
    auto first = client.get({.url = url});
    auto second = HttpClient(options).get({.url = server->url("/body/hundred/")});
    auto took = std::chrono::steady_clock::now() - started;
    stopper.join();
    ASSERT_FALSE(first.ok());
    EXPECT_NE(first.error().message.find("cancelled"), std::string::npos) << first.error().message;
    EXPECT_LT(took, cancelAfter + slack);
    ASSERT_FALSE(second.ok());
    EXPECT_NE(second.error().message.find("cancelled"), std::string::npos) << second.error().message;
}

TEST(HttpReference, ResolvesLocationsAgainstTheCurrentAddress) {
    struct Case {
        const char* reference;
        const char* resolved;
    } cases[] = {
        {"/x/y?z=1", "https://a.example/x/y?z=1"},
        {"next", "https://a.example/p/next"},
        {"../up", "https://a.example/up"},
        {"?only=query", "https://a.example/p/q?only=query"},
        {"//b.example/z", "https://b.example/z"},
        {"http://c.example/w", "http://c.example/w"},
    };
    for (const auto& c : cases) {
        auto resolved = resolveReference("https://a.example/p/q?r=s", c.reference);
        ASSERT_TRUE(resolved.ok()) << c.reference;
        EXPECT_EQ(resolved.value(), c.resolved) << c.reference;
    }
}

}  // namespace
}  // namespace orvina

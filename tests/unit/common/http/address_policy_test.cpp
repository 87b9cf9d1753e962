// Which addresses a content host may resolve to, as a table, and the check
// made on the address each connection is really opened to: a loopback,
// private, link-local or unique-local address is refused whether it is
// written in the address, reached through a name or the target of a redirect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "common/http/address_policy.h"
#include "common/http/http_client.h"
#include "common/http/user_agent.h"
#include "tests/support/tls_test_server.h"

namespace orvina {
namespace {

using namespace testing;

TEST(AddressRange, NamesEveryRangeThatIsNotThePublicInternet) {
    struct Case {
        const char* address;
        const char* range;
    } cases[] = {
        {"93.184.216.34", ""},
        {"2606:2800:220:1:248:1893:25c8:1946", ""},
        {"127.0.0.1", "loopback"},
        {"127.255.3.4", "loopback"},
        {"::1", "loopback"},
        {"::ffff:127.0.0.1", "loopback"},
        {"::127.0.0.1", "loopback"},
        {"10.1.2.3", "private"},
        {"172.16.0.1", "private"},
        {"172.31.255.255", "private"},
        {"172.32.0.1", ""},
        {"192.168.1.1", "private"},
        {"::ffff:192.168.1.1", "private"},
        {"100.64.0.1", "private"},
        {"64:ff9b::10.0.0.1", "private"},
        {"169.254.169.254", "link-local"},
        {"fe80::1", "link-local"},
        {"fc00::1", "unique-local"},
        {"fd12:3456::1", "unique-local"},
        {"0.0.0.0", "unspecified"},
        {"::", "unspecified"},
        {"224.0.0.1", "multicast"},
        {"255.255.255.255", "multicast"},
        {"ff02::1", "multicast"},
        {"192.0.2.1", "reserved"},
        {"2001:db8::1", "reserved"},
    };
    for (const auto& c : cases) {
        auto range = addressRangeOfText(c.address);
        ASSERT_TRUE(range.ok()) << c.address;
        EXPECT_EQ(range.value(), c.range) << c.address;
    }
    // Only a numeric address is taken; a name is an error here, not something to look up.
    EXPECT_FALSE(addressRangeOfText("localhost").ok());
}

TEST(AddressRange, OnlyATestSetUpAdmitsLoopbackAndNothingAdmitsTheLocalNetwork) {
    // Wraps the text in the socket address form that addressAllowed takes, a generic pointer with
    // its length. The text must be dotted IPv4, since the family is fixed to AF_INET.
    auto allowed = [](AddressPolicy policy, const char* text) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        inet_pton(AF_INET, text, &in.sin_addr);
        return addressAllowed(policy, reinterpret_cast<const sockaddr*>(&in), sizeof in);
    };
    // Each policy admits more than the one before: publicOnly refuses loopback, publicOrLoopback
    // adds loopback but still refuses a private address, and any admits that too.
    EXPECT_TRUE(allowed(AddressPolicy::publicOnly, "93.184.216.34"));
    EXPECT_FALSE(allowed(AddressPolicy::publicOnly, "127.0.0.1"));
    EXPECT_TRUE(allowed(AddressPolicy::publicOrLoopback, "127.0.0.1"));
    EXPECT_FALSE(allowed(AddressPolicy::publicOrLoopback, "192.168.1.1"));
    EXPECT_TRUE(allowed(AddressPolicy::any, "192.168.1.1"));
}

TEST(AddressRange, ATestSetUpIsToldWithoutTheHostsFileOrAResolver) {
    // None of these is looked up: a machine whose hosts file lacks a line for
    // localhost, and whose resolver cannot answer, judges them alike.
    struct Case {
        const char* host;
        SpecialUseName special;
        bool loopback;
    } cases[] = {
        {"localhost", SpecialUseName::loopback, true},
        {"LocalHost.", SpecialUseName::loopback, true},
        {"api.audius.localhost", SpecialUseName::loopback, true},
        {"127.0.0.1", SpecialUseName::none, true},
        {"127.8.9.10", SpecialUseName::none, true},
        {"[::1]", SpecialUseName::none, true},
        {"::ffff:127.0.0.1", SpecialUseName::none, true},
        {"10.0.0.1", SpecialUseName::none, false},
        {"[fd00::5]", SpecialUseName::none, false},
        {"name.invalid", SpecialUseName::nothing, false},
        {"localhost.invalid", SpecialUseName::nothing, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolvesToLoopback(c.host), c.loopback) << c.host;
        EXPECT_EQ(specialUseName(c.host), c.special) << c.host;
    }
    // Names that only look like those are ordinary names, for the resolver.
    for (const char* ordinary : {"notlocalhost", "localhost.example", "localhost-music.example", "invalid.example"})
        EXPECT_EQ(specialUseName(ordinary), SpecialUseName::none) << ordinary;
}

// One server is started for the whole suite and its request log keeps growing from test to test.
// Tests therefore compare the count before and after a call, or look at the last entry, instead of
// expecting absolute numbers.
class AddressPolicyClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string failure;
        // The raw static pointer takes over ownership, and TearDownTestSuite deletes it. If the
        // start fails the pointer stays null and the assertion leaves this function before the
        // lines that use the server.
        server = TlsTestServer::start(failure).release();
        ASSERT_NE(server, nullptr) << failure;
        ::setenv("SSL_CERT_FILE", server->caFile().c_str(), 1);
        server->writeBody("picture", "bytes");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // Skips the test when there is no server, since the helpers below dereference the pointer
        // unchecked.
        if (!server) GTEST_SKIP() << "no test server";
    }
    static HttpClient client(AddressPolicy policy, std::vector<std::string> connectTo = {}) {
        HttpClientOptions options;
        options.addressPolicy = policy;
        options.connectTo = std::move(connectTo);
        options.timeLimit = std::chrono::seconds(5);
        return HttpClient(options);
    }
    static std::string port() { return std::to_string(server->port()); }
    static std::size_t requestCount() { return server->requests().size(); }
    static TlsTestServer* server;
};
TlsTestServer* AddressPolicyClientTest::server = nullptr;

TEST_F(AddressPolicyClientTest, RefusesTheAddressTheConnectionWouldUse) {
    // The rows reach a refused address in three ways: written in the URL, found by resolving a
    // name, or set through connectTo. Where the name itself looks public, only a check on the
    // address actually used can refuse it.
    struct Case {
        const char* name;
        std::string url;
        std::vector<std::string> connectTo;
        const char* refusal;
    } cases[] = {
        {"loopback written in the address", server->url("/body/picture/"), {}, "127.0.0.1, a loopback address"},
        {"a name that resolves to loopback", "https://localhost:" + port() + "/body/picture/", {}, "a loopback address"},
        {"a name sent to a private address", "https://cn1.example/body/picture/", {"cn1.example:443:10.0.0.7:443"},
         "10.0.0.7, a private address"},
        {"link-local", "https://cn1.example/x", {"cn1.example:443:169.254.169.254:443"},
         "169.254.169.254, a link-local address"},
        {"unique-local", "https://cn1.example/x", {"cn1.example:443:[fd00::5]:443"}, "fd00::5, a unique-local address"},
        {"loopback mapped into IPv6", "https://cn1.example/x", {"cn1.example:443:[::ffff:127.0.0.1]:" + port()},
         "a loopback address"},
    };
    for (const auto& c : cases) {
        // Taken before each call so that the last check of the loop can show that no request
        // reached the server.
        std::size_t before = requestCount();
        auto answer = client(AddressPolicy::publicOnly, c.connectTo).get({.url = c.url});
        ASSERT_FALSE(answer.ok()) << c.name;
        // The message is searched for two parts, the fixed wording and the row's address or range,
        // so the text around them is free to differ.
        EXPECT_NE(answer.error().message.find(std::string("refused to connect to ") + ""), std::string::npos)
            << c.name << ": " << answer.error().message;
        EXPECT_NE(answer.error().message.find(c.refusal), std::string::npos) << c.name << ": " << answer.error().message;
        EXPECT_EQ(requestCount(), before) << c.name;
    }
}

TEST_F(AddressPolicyClientTest, ARedirectToTheLocalMachineIsRefusedThere) {
    // The first hop reaches the server under a public-looking name in a test
    // set-up; its redirect names loopback outright, which only that set-up admits.
    const std::string everything = server->connectEverything();
    const std::string target = "https%3A%2F%2F127.0.0.1%3A" + port() + "%2Fbody%2Fpicture%2F";
    std::size_t before = requestCount();
    auto refused = client(AddressPolicy::publicOnly, {"cn1.example:443:127.0.0.1:" + port()})
                       .get({.url = "https://cn1.example/goto?to=" + target});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message.find("a loopback address"), std::string::npos) << refused.error().message;
    EXPECT_EQ(requestCount(), before);

    auto admitted = client(AddressPolicy::publicOrLoopback, {everything}).get({.url = "https://cn1.example/goto?to=" + target});
    ASSERT_TRUE(admitted.ok()) << admitted.error().message;
    EXPECT_EQ(admitted.value().body, "bytes");
    // Two requests: the one for /goto and the one for the picture it redirects to.
    EXPECT_EQ(requestCount(), before + 2);
}

TEST_F(AddressPolicyClientTest, NamesOrvinaAndItsVersion) {
    // The address policy keeps its default here, and the fetch from the local server is expected
    // to succeed under it.
    HttpClientOptions options;
    options.userAgent = orvinaUserAgent();
    HttpClient named(options);
    ASSERT_TRUE(named.get({.url = server->url("/body/picture/")}).ok());
    // The request just made is the last in the log. Its headers are a list of [name, value] pairs,
    // so the search below matches a whole pair, including the capitals in the name.
    auto headers = server->requests().back()["headers"];
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    EXPECT_EQ(orvinaUserAgent().rfind("Orvina/", 0), 0u);
    EXPECT_NE(std::string(orvinaUserAgent()).find(" (Linux)"), std::string::npos);
    EXPECT_NE(std::find(headers.begin(), headers.end(), nlohmann::json::array({"User-Agent", orvinaUserAgent()})),
              headers.end())
        << headers.dump();
}

}  // namespace
}  // namespace orvina

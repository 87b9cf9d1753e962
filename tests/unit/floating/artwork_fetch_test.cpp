// Artwork downloads into the cache, against a real HTTPS server on 127.0.0.1
// that answers for the allowed host names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "common/base/cancel_token.h"
#include "common/http/user_agent.h"
#include "floating/artwork.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/tls_test_server.h"

namespace orvina {
namespace {

using namespace testing;

// Runs fetchArtwork against one TLS server that the whole suite shares, and judges a fetch by the
// returned path (empty on failure), the file in the cache folder and the number of requests the
// server counted. The fixture's clients carry a connection rule that sends every host name to that
// server, so it has to be up before a client is built. The cache root is new for each test, while
// the server, its bodies and the learned host names carry over from one test to the next.
constexpr auto shortLimit = std::chrono::milliseconds(600);
// Far above the 3.3 seconds (300 ms plus slack) that a cancelled fetch may take, so a fetch that
// ends inside that bound was not ended by its own time limit.
constexpr auto longLimit = std::chrono::seconds(30);
// Generous bound for "ended because of the limit or the cancel, not something else".
constexpr auto slack = std::chrono::seconds(3);
constexpr auto cancelAfter = std::chrono::milliseconds(300);

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

class ArtworkFetchTest : public ::testing::Test {
protected:
    // release() hands the server to the plain static pointer, which TearDownTestSuite deletes. A
    // failed assertion leaves only this function, so SetUp checks the pointer again. SSL_CERT_FILE
    // is set before the first client exists, so that the server's own CA is accepted.
    static void SetUpTestSuite() {
        std::string failure;
        server = TlsTestServer::start(failure).release();
        ASSERT_NE(server, nullptr) << failure;
        ::setenv("SSL_CERT_FILE", server->caFile().c_str(), 1);
        // Addresses whose path starts with /body/cover/ are answered with these 4096 bytes.
        server->writeBody("cover", pngHeader(300, 300, 4096));
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // Skipping returns from SetUp before clientWithLimit would dereference the null server.
        // TearDown still runs after a skip, and needs only the temporary folder.
        if (!server) GTEST_SKIP() << "no test server";
        client = clientWithLimit(std::chrono::seconds(5));
    }
    // Holds after every test, so fetches that were refused, cancelled or timed out must not leave
    // a file with this prefix behind either.
    void TearDown() override {
        for (const auto& name : folderEntries(cacheFolder())) EXPECT_FALSE(name.starts_with(".artwork-")) << name;
    }

    // Starts from the default options and changes only what the tests need. The client gets the
    // address of `named`, so hosts learned after it was built still count for it.
    static std::shared_ptr<ArtworkClient> clientWithLimit(std::chrono::milliseconds limit) {
        HttpClientOptions options = ArtworkClient::defaultOptions();
        options.timeLimit = limit;
        options.connectTo = {server->connectEverything()};
        // Every name reaches the test server on this machine.
        options.addressPolicy = AddressPolicy::publicOrLoopback;
        return std::make_shared<ArtworkClient>(options, &named);
    }
    // The default argument is evaluated at each call, so every fetch without a token of its own
    // gets a fresh one that nobody cancels.
    std::string fetch(const std::string& address, std::shared_ptr<CancelToken> context = CancelToken::create()) {
        return fetchArtwork(*client, root.path(), context, address);
    }
    std::string cacheFolder() const { return root.path() + "/Artwork"; }
    // The server outlives the single test, so tests compare this count before and after a fetch
    // instead of expecting an absolute number.
    static std::size_t requestCount() { return server->requests().size(); }

    static TlsTestServer* server;
    // Shared by all tests and not reset between them: a host learned in one test stays known in
    // the later ones.
    static ContentHosts named;
    TemporaryFolder root;
    std::shared_ptr<ArtworkClient> client;
};
TlsTestServer* ArtworkFetchTest::server = nullptr;
ContentHosts ArtworkFetchTest::named;

TEST_F(ArtworkFetchTest, StoresThePictureOnceAndServesLaterFetchesFromTheCache) {
    const std::string address = "https://i.ytimg.com/body/cover/hq.jpg";
    std::string path = fetch(address);
    ASSERT_EQ(path, artworkCachePath(root.path(), address));
    EXPECT_EQ(readFile(path), pngHeader(300, 300, 4096));
    // Compares the whole header list, so any additional header fails the test as well. Host is the
    // name from the address, not the local address the connection really went to.
    EXPECT_EQ(server->requests().back()["headers"],
              nlohmann::json::array({{"Host", "i.ytimg.com"}, {"User-Agent", orvinaUserAgent()}}));

    struct stat info {};
    ASSERT_EQ(::stat(cacheFolder().c_str(), &info), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: the folder is open
    // to its owner only, as is the file below.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::size_t before = requestCount();
    EXPECT_EQ(fetch(address), path);
    EXPECT_EQ(requestCount(), before);
}

TEST_F(ArtworkFetchTest, AZeroByteCacheFileIsFetchedAgain) {
    const std::string address = "https://x.audius.co/body/cover/art.png";
    ASSERT_EQ(::mkdir(cacheFolder().c_str(), 0700), 0);
    // Leaves an empty file at exactly the path the address maps to. Taking its mere existence as a
    // cache hit would return it without a request.
    std::ofstream(artworkCachePath(root.path(), address)).close();
    std::size_t before = requestCount();
    std::string path = fetch(address);
    EXPECT_EQ(requestCount(), before + 1);
    EXPECT_EQ(readFile(path), pngHeader(300, 300, 4096));
}

TEST_F(ArtworkFetchTest, RefusedAddressesSendNothing) {
    std::size_t before = requestCount();
    // Plain http, a port (even 443, the https default), a user name, a bare domain whose subdomain
    // x.audius.co is accepted, and two hosts that are not allowed. The unchanged count shows that
    // the refusal comes before any request.
    for (const char* address : {"http://i.ytimg.com/body/cover/", "https://i.ytimg.com:443/body/cover/",
                                "https://user@i.ytimg.com/body/cover/", "https://audius.co/body/cover/",
                                "https://elsewhere.example/body/cover/", "https://cn9.unnamed.example/body/cover/"})
        EXPECT_EQ(fetch(address), "") << address;
    EXPECT_EQ(requestCount(), before);
    EXPECT_TRUE(folderEntries(cacheFolder()).empty());
}

TEST_F(ArtworkFetchTest, FollowsAtMostTwoRedirectsWithinTheAllowedHosts) {
    EXPECT_NE(fetch("https://yt3.ggpht.com/redirect/1/body/cover/"), "");
    EXPECT_NE(fetch("https://yt3.ggpht.com/redirect/2/body/cover/"), "");

    std::size_t before = requestCount();
    EXPECT_EQ(fetch("https://yt3.ggpht.com/redirect/3/body/cover/"), "");
    // The first request plus two followed redirects make three. Following the third redirect would
    // have added a fourth.
    EXPECT_EQ(requestCount(), before + 3);

    struct Case {
        const char* name;
        std::string target;
    } refused[] = {
        {"plain http", "http://i.ytimg.com/body/cover/"},
        {"foreign host", "https://elsewhere.example/body/cover/"},
        {"explicit port", "https://i.ytimg.com:443/body/cover/"},
        {"bare domain", "https://audius.co/body/cover/"},
    };
    for (const auto& c : refused) {
        std::string escaped;
        for (char ch : c.target) escaped += ch == ':' ? std::string("%3A") : ch == '/' ? std::string("%2F") : std::string(1, ch);
        before = requestCount();
        EXPECT_EQ(fetch("https://lh3.googleusercontent.com/goto?to=" + escaped), "") << c.name;
        EXPECT_EQ(requestCount(), before + 1) << c.name;  // the target is never requested
    }
    // Across hosts, when both are allowed.
    EXPECT_NE(fetch("https://lh3.googleusercontent.com/goto?to=https%3A%2F%2Fa.figment.io%2Fbody%2Fcover%2F"), "");
}

TEST_F(ArtworkFetchTest, APictureOnADownHostComesFromAMirrorTheAnswerNamedAndIsKeptOnce) {
    const std::string path = "/content/baeaaaiqsebhj4ooxpbpyq6oo6xiv7nqc4g4fzfgx7d7cxaq6bhc6gp4wh4xyq/480x480.jpg";
    const std::string down = "https://cn1.down.example" + path;
    const std::string up = "https://cn2.up.example" + path;
    const std::string picture = jpegHeader(480, 480, 2048);
    // The body for requests that reach the server under this host name. The other two hosts have
    // none, so only the second mirror can deliver the picture.
    server->writeBody("host-cn2.up.example", picture);
    named.learn(down, {"https://cn3.unlisted.example" + path, up});  // the first mirror holds nothing either

    std::size_t before = requestCount();
    std::string stored = fetch(down);
    // The file is named after the address that was asked for, not after the mirror that delivered
    // it.
    ASSERT_EQ(stored, artworkCachePath(root.path(), down));
    EXPECT_EQ(readFile(stored), picture);
    // One request for each host: the one that is down, the mirror without the picture and the
    // mirror that has it.
    EXPECT_EQ(requestCount(), before + 3);
    // The same picture asked for on its mirror, or on a host the next answer
    // names, is the same cache file: nothing more is fetched.
    EXPECT_EQ(fetch(up), stored);
    // This host was never learned, yet the stored file is returned, so the cache is consulted
    // before the host would be refused.
    EXPECT_EQ(fetch("https://cn7.next-answer.example" + path), stored);
    EXPECT_EQ(requestCount(), before + 3);
    // Another picture on a host no answer named is never asked for.
    EXPECT_EQ(fetch("https://cn7.next-answer.example/content/baeaaaiqsebhj4ooxpbpyq6oo6xiv7nqc4g4fzfgx7d7cxaq6bhc6gp4wh4xyz/480x480.jpg"), "");
    // That address differs from the stored one only in the last letter of its long path segment (z
    // instead of q). The cache therefore misses, and the unknown host gets no request.
    EXPECT_EQ(requestCount(), before + 3);
}

TEST_F(ArtworkFetchTest, AcceptsOnlyExactly200WithASmallEnoughPngOrJpeg) {
    struct Case {
        const char* name;
        std::string body;
        bool stored;
    } cases[] = {
        {"exactly 2 MiB", pngHeader(500, 500, artworkBodyLimit), true},
        {"one byte over 2 MiB", pngHeader(500, 500, artworkBodyLimit + 1), false},
        {"png 4000x4000", pngHeader(4000, 4000), true},
        {"png 4001x4000", pngHeader(4001, 4000), false},
        {"jpeg 4000x4000", jpegHeader(4000, 4000, 2048), true},
        {"jpeg 4001x4000", jpegHeader(4001, 4000, 2048), false},
        {"gif served as image/png", gifHeader(10, 10), false},
        {"webp served as image/png", webpHeader(10, 10), false},
        {"empty body", "", false},
    };
    int index = 0;
    for (const auto& c : cases) {
        // A name of its own for each case (case0, case1 and so on) gives each a new address, so no
        // case can be answered from the file an earlier one stored.
        std::string name = "case" + std::to_string(index++);
        server->writeBody(name, c.body);
        std::string address = "https://i.ytimg.com/body/" + name + "/";
        std::string path = fetch(address);
        if (c.stored) {
            EXPECT_EQ(path, artworkCachePath(root.path(), address)) << c.name;
            EXPECT_EQ(readFile(path), c.body) << c.name;
        } else {
            EXPECT_EQ(path, "") << c.name;
            // An empty result is not enough: a refused body must not be left at the cache path,
            // where a later fetch could find it.
            EXPECT_NE(::access(artworkCachePath(root.path(), address).c_str(), F_OK), 0) << c.name;
        }
    }
    // 201, 204 and 206 report success too, but only 200 counts.
    for (int status : {204, 206, 201, 404, 500}) {
        EXPECT_EQ(fetch("https://i.ytimg.com/status/" + std::to_string(status) + "/"), "") << status;
    }
}

TEST_F(ArtworkFetchTest, ConcurrentFetchesOfOneAddressLeaveOneWholeFile) {
    const std::string picture = pngHeader(1000, 1000, 1536 * 1024);
    server->writeBody("large", picture);
    const std::string address = "https://i.ytimg.com/body/large/";
    std::vector<std::string> paths(6);
    std::vector<std::thread> fetchers;
    // `paths` has its full size before the first thread starts, so the references stay valid and
    // each thread writes only its own element. All six share one client.
    for (auto& path : paths) fetchers.emplace_back([&] { path = fetch(address); });
    for (auto& fetcher : fetchers) fetcher.join();
    for (const auto& path : paths) EXPECT_EQ(path, artworkCachePath(root.path(), address));
    EXPECT_EQ(readFile(artworkCachePath(root.path(), address)), picture);
    EXPECT_EQ(folderEntries(cacheFolder()).size(), 1u);
}

TEST_F(ArtworkFetchTest, CancellingStopsTheDownloadPromptly) {
    client = clientWithLimit(longLimit);
    for (const char* address : {"https://i.ytimg.com/stall-body/", "https://i.ytimg.com/stall-headers/",
                                "https://i.ytimg.com/stall-answer/"}) {
        auto context = CancelToken::create();
        // The lambda holds its own copy of the token pointer. The thread is joined before the
        // checks, because destroying a joinable thread ends the process.
        std::thread canceller([context] {
            std::this_thread::sleep_for(cancelAfter);
            context->cancel();
        });
        auto started = std::chrono::steady_clock::now();
        std::string path = fetch(address, context);
        auto took = std::chrono::steady_clock::now() - started;
        canceller.join();
        EXPECT_EQ(path, "") << address;
        EXPECT_LT(took, cancelAfter + slack) << address;
    }

    auto cancelled = CancelToken::create();
    cancelled->cancel();
    std::size_t before = requestCount();
    EXPECT_EQ(fetch("https://i.ytimg.com/body/cover/early", cancelled), "");
    // A token cancelled beforehand stops the fetch before it sends anything.
    EXPECT_EQ(requestCount(), before);
}

TEST_F(ArtworkFetchTest, BadServersEndWithinTheTimeLimit) {
    client = clientWithLimit(shortLimit);
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    HttpClientOptions silentOptions = ArtworkClient::defaultOptions();
    silentOptions.timeLimit = shortLimit;
    // In curl's connect-to form, the empty host and port in front match every request, so
    // i.ytimg.com leads to the silent listener.
    silentOptions.connectTo = {"::127.0.0.1:" + std::to_string(silent.port())};
    silentOptions.addressPolicy = AddressPolicy::publicOrLoopback;
    ArtworkClient silentClient(silentOptions);

    struct Case {
        const char* name;
        const ArtworkClient* client;
        const char* address;
    } cases[] = {
        {"never answers", &silentClient, "https://i.ytimg.com/body/cover/"},
        {"reads the request and never answers", client.get(), "https://i.ytimg.com/stall-answer/"},
        {"sends headers, then stalls", client.get(), "https://i.ytimg.com/stall-headers/"},
        {"stalls in the body", client.get(), "https://i.ytimg.com/stall-body/"},
        {"endless body", client.get(), "https://i.ytimg.com/endless/"},
    };
    for (const auto& c : cases) {
        auto started = std::chrono::steady_clock::now();
        std::string path = fetchArtwork(*c.client, root.path(), CancelToken::create(), c.address);
        auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(path, "") << c.name;
        // At most 3.6 seconds. The endless body may also end at the size limit; either way the
        // result has to be empty.
        EXPECT_LT(took, shortLimit + slack) << c.name;
    }
}

}  // namespace
}  // namespace orvina

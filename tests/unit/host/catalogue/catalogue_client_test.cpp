// The catalogue queries against a real HTTPS server on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "common/http/user_agent.h"
#include "host/catalogue/audius.h"
#include "host/catalogue/catalogue.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/tls_test_server.h"

namespace orvina {
namespace {

using testing::TlsTestServer;

// Generous bounds for "ended by the limit, not by something else".
constexpr auto shortLimit = std::chrono::milliseconds(600);
constexpr auto slack = std::chrono::seconds(3);

const char* const listBody = R"({"items":[{"id":"abcdefghijk","title":"Song","artist":"Someone","cover":"https://i.ytimg.com/vi/x/0.jpg"}]})";
// The input names no mirrors and the page gets null for them, unlike Audius records, which carry
// an empty list. The tests compare whole JSON values, so the difference matters.
const nlohmann::json listForPage =
    R"([{"id":"abcdefghijk","title":"Song","artist":"Someone","cover":"https://i.ytimg.com/vi/x/0.jpg","mirrors":null}])"_json;

// The server is shared by the whole suite, while the client and the service are members and so new
// for each test, as GoogleTest builds one fixture object per test. State kept in a client, such as
// its back-off, does not pass on through these members.
class CatalogueClientTest : public ::testing::Test {
protected:
    // Also runs for the derived Audius suite, which inherits it, so that suite gets a server of
    // its own after this one's has been deleted.
    static void SetUpTestSuite() {
        std::string failure;
        // release() hands ownership to the raw static pointer, and TearDownTestSuite deletes the
        // server.
        server = TlsTestServer::start(failure).release();
        ASSERT_NE(server, nullptr) << failure;
        ::setenv("SSL_CERT_FILE", server->caFile().c_str(), 1);
        // Stored under a name and served at "/body/list/" whatever follows, so the home, search
        // and related paths all get this same answer.
        server->writeBody("list", listBody);
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        // The skip leaves this function alone, not a derived SetUp that called it, which therefore
        // has to test the pointer again.
        if (!server) GTEST_SKIP() << "no test server";
        useBase("/body/list/");
    }

    // Points the discovery base URL at a path of the test server.
    void useBase(const std::string& path) {
        // Sets the provider and the address together, because the address is the one used for the
        // discovery provider.
        service.provider = CatalogueProvider::discovery;
        service.discoveryBase = server->url(path);
    }
    // The server's record grows across tests, so a test compares the count before and after a call
    // instead of expecting a fixed number.
    static std::size_t requestCount() { return server->requests().size(); }
    // Needs at least one recorded request, since back() on an empty list is undefined.
    static std::string lastPath() { return server->requests().back()["path"]; }

    static TlsTestServer* server;
    std::shared_ptr<CatalogueClient> client = std::make_shared<CatalogueClient>();
    CatalogueService service;
};
TlsTestServer* CatalogueClientTest::server = nullptr;

// The rules shown: white space is trimmed at both ends, including the ideographic and no-break
// spaces; from 2 to 100 characters must remain; anything else gives an empty list and no error. An
// invalid byte counts as one character, so "a\xFF" is long enough and is sent as "a%FF".
TEST_F(CatalogueClientTest, SearchSendsTheTrimmedTextOrNothing) {
    struct Case {
        const char* name;
        std::string query;
        const char* sentPath;  // null: no request, the page gets []
    } cases[] = {
        {"two letters with spaces around them", "  ab\u3000", "/body/list/songs?q=ab"},
        {"space and ampersand", "a b&c", "/body/list/songs?q=a+b%26c"},
        {"one letter", " a ", nullptr},
        {"white space only", " \t\u00A0", nullptr},
        {"101 characters", std::string(101, 'x'), nullptr},
        {"one invalid byte", "\xFF", nullptr},
        {"a letter and an invalid byte", "a\xFF", "/body/list/songs?q=a%FF"},
    };
    for (const auto& c : cases) {
        // The count is taken again for each case, so a request sent by mistake is pinned to the
        // case that caused it.
        std::size_t before = requestCount();
        auto result = searchCatalogue(*client, service, c.query);
        ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
        if (c.sentPath) {
            EXPECT_EQ(result.value(), listForPage) << c.name;
            ASSERT_EQ(requestCount(), before + 1) << c.name;
            EXPECT_EQ(lastPath(), c.sentPath) << c.name;
        } else {
            EXPECT_EQ(result.value(), nlohmann::json::array()) << c.name;
            EXPECT_EQ(requestCount(), before) << c.name;
        }
    }

    std::string twoByteLetters;
    std::string encoded;
    // Builds 100 characters of two bytes each. The text is 200 bytes long and still accepted,
    // which shows that the limit counts characters, not bytes.
    for (int i = 0; i < 100; ++i) {
        twoByteLetters += "\u00E9";
        encoded += "%C3%A9";
    }
    ASSERT_TRUE(searchCatalogue(*client, service, twoByteLetters).ok());
    EXPECT_EQ(lastPath(), "/body/list/songs?q=" + encoded);
}

TEST_F(CatalogueClientTest, RelatedSendsOnlyElevenCharacterIds) {
    // Ids of 10 and 12 characters, an Audius id, and 11 characters with a trailing space. The last
    // shows that ids, unlike search texts, are not trimmed into shape.
    for (std::string id : {"abcdefghij", "abcdefghijkl", "audius:abc123", "abcdefghijk "}) {
        std::size_t before = requestCount();
        auto result = relatedCatalogue(*client, service, id);
        ASSERT_TRUE(result.ok()) << id;
        EXPECT_EQ(result.value(), nlohmann::json::array()) << id;
        EXPECT_EQ(requestCount(), before) << id;
    }
    // Eleven characters, with the underscore and the dash that such ids may contain; both pass
    // into the address unescaped.
    auto result = relatedCatalogue(*client, service, "Ab_-0123456");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), listForPage);
    EXPECT_EQ(lastPath(), "/body/list/related?q=Ab_-0123456");
}

TEST_F(CatalogueClientTest, HomeSendsNoHeadersOfItsOwnAndServesConcurrentCalls) {
    auto result = homeCatalogue(*client, service);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value(), listForPage);
    auto request = server->requests().back();
    EXPECT_EQ(request["path"], "/body/list/home");
    // The whole list is compared, so a header added by the HTTP library would fail here.
    // json::array is needed: a plain braced list of pairs that start with a string would become a
    // JSON object.
    EXPECT_EQ(request["headers"], nlohmann::json::array({{"Host", "127.0.0.1:" + std::to_string(server->port())},
                                                         {"User-Agent", orvinaUserAgent()}}));

    std::vector<std::thread> callers;
    // Holds int, not bool, because vector<bool> packs its elements into shared words and threads
    // writing neighbouring ones would race.
    std::vector<int> succeeded(6, 0);
    for (std::size_t i = 0; i < succeeded.size(); ++i) {
        // The index is captured by value, since the loop changes it while the threads run; the
        // rest is shared by reference. Odd indexes ask for home and even ones search, three of
        // each, through one client.
        callers.emplace_back([&, i] {
            auto answer = i % 2 ? homeCatalogue(*client, service) : searchCatalogue(*client, service, "song");
            succeeded[i] = answer.ok() && answer.value() == listForPage;
        });
    }
    // All threads are joined before the results are read, and before the locals they refer to go
    // away.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(succeeded, std::vector<int>(succeeded.size(), 1));
}

TEST_F(CatalogueClientTest, StatusOtherThan200IsAnError) {
    // 204 and 201 are successes in HTTP, but no list can be expected with them, so they are errors
    // just like 404.
    for (int status : {404, 500, 204, 201}) {
        useBase("/status/" + std::to_string(status) + "/");
        auto result = homeCatalogue(*client, service);
        ASSERT_FALSE(result.ok()) << status;
        EXPECT_EQ(result.error().message, "catalogue HTTP " + std::to_string(status));
    }
}

// An empty list and a missing list stay distinct: the first reaches the page as an empty array,
// the second as null, and neither is an error.
TEST_F(CatalogueClientTest, AnswersReachThePageAsDecoded) {
    server->writeBody("empty-list", R"({"items":[]})");
    server->writeBody("no-items", "{}");
    useBase("/body/empty-list/");
    auto emptyList = homeCatalogue(*client, service);
    ASSERT_TRUE(emptyList.ok());
    EXPECT_EQ(emptyList.value(), nlohmann::json::array());
    useBase("/body/no-items/");
    auto noItems = homeCatalogue(*client, service);
    ASSERT_TRUE(noItems.ok());
    EXPECT_TRUE(noItems.value().is_null());
}

TEST_F(CatalogueClientTest, ReadsOnlyTheFirstMebibyte) {
    // This object is 12 bytes long. The body that ends at the limit has 10 bytes before its
    // padding and 2 after it, so padding of the limit less 12 makes it exactly as long as the
    // limit.
    const std::string closed = R"({"items":[]})";
    // The object ends well inside the limit; two MiB of garbage follow it.
    server->writeBody("long-tail", closed + std::string(2 * catalogueBodyLimit, 'x'));
    // The object is still open when the limit is reached.
    std::string open = R"({"items":[)";
    // The padding alone fills the limit, so the closing brackets lie beyond it and are never read.
    server->writeBody("open-at-limit", open + std::string(catalogueBodyLimit, ' ') + "]}");
    // The object ends exactly at the limit.
    server->writeBody("ends-at-limit", R"({"items":[)" + std::string(catalogueBodyLimit - closed.size(), ' ') + "]}");

    useBase("/body/long-tail/");
    auto tail = homeCatalogue(*client, service);
    ASSERT_TRUE(tail.ok()) << tail.error().message;
    // An over-long body is not an error in itself here: the object was complete within the part
    // that was read, and the rest is ignored.
    EXPECT_EQ(tail.value(), nlohmann::json::array());

    useBase("/body/ends-at-limit/");
    auto atLimit = homeCatalogue(*client, service);
    ASSERT_TRUE(atLimit.ok()) << atLimit.error().message;
    EXPECT_EQ(atLimit.value(), nlohmann::json::array());

    useBase("/body/open-at-limit/");
    auto cut = homeCatalogue(*client, service);
    ASSERT_FALSE(cut.ok());
    // The cut shows up as a decoding error, not as one about size, because the reader hands over
    // the first part and the JSON in it is unfinished.
    EXPECT_TRUE(cut.error().message.starts_with("decode catalogue answer: ")) << cut.error().message;
}

TEST_F(CatalogueClientTest, FollowsNineRedirectsAndFailsOnTheTenth) {
    // The server answers with as many redirects as the number says and then serves the rest of the
    // path, so this takes ten requests in all.
    useBase("/redirect/9/body/list/");
    auto nine = homeCatalogue(*client, service);
    ASSERT_TRUE(nine.ok()) << nine.error().message;
    EXPECT_EQ(nine.value(), listForPage);

    std::size_t before = requestCount();
    useBase("/redirect/10/body/list/");
    auto ten = homeCatalogue(*client, service);
    ASSERT_FALSE(ten.ok());
    EXPECT_NE(ten.error().message.find("stopped after 10 redirects"), std::string::npos) << ten.error().message;
    // The ten requests are the first one and nine followed redirects; the tenth redirect arrives
    // as the answer to the last of them and ends the call.
    EXPECT_EQ(requestCount(), before + 10);  // the tenth redirect is not followed
}

TEST_F(CatalogueClientTest, TheTimeLimitCoversAStalledAnswer) {
    // Starts from the default options, so the shorter time is the one thing that differs from the
    // client used elsewhere.
    HttpClientOptions options = CatalogueClient::defaultOptions();
    options.timeLimit = shortLimit;
    client = std::make_shared<CatalogueClient>(options);
    // The last base puts two redirects before the stall: the limit has to hold for the chain as a
    // whole and for the body, not merely for the wait until the first answer.
    for (const char* base : {"/stall-answer/", "/stall-headers/", "/redirect/2/stall-body/"}) {
        useBase(base);
        auto started = std::chrono::steady_clock::now();
        auto result = homeCatalogue(*client, service);
        auto took = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(result.ok()) << base;
        EXPECT_NE(result.error().message.find("time limit"), std::string::npos) << result.error().message;
        // The ceiling is 3.6 s, the limit of 600 ms plus the slack, so a slow machine passes but a
        // call that misses its limit does not.
        EXPECT_LT(took, shortLimit + slack) << base;
    }
}

TEST_F(CatalogueClientTest, AnUntrustedCertificateFails) {
    ::setenv("SSL_CERT_FILE", "/nonexistent/ca.pem", 1);
    // The client was made while the variable still named the right file, so this relies on the
    // variable being read no earlier than the call.
    auto result = homeCatalogue(*client, service);
    ::setenv("SSL_CERT_FILE", server->caFile().c_str(), 1);
    // Checked after the variable has been put back: a failed ASSERT leaves the test at once, and
    // the environment belongs to the whole process, so later tests would inherit the wrong file.
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("get https://127.0.0.1:")) << result.error().message;
}

TEST_F(CatalogueClientTest, CertificateErrorsKeepTheirOwnCapitals) {
    // The system's authorities do not include the test server's.
    ::setenv("SSL_CERT_FILE", "/etc/ssl/certs/ca-certificates.crt", 1);
    auto result = homeCatalogue(*client, service);
    ::setenv("SSL_CERT_FILE", server->caFile().c_str(), 1);
    ASSERT_FALSE(result.ok());
    // The TLS library's own words follow the colon, and their capitals must survive whatever is
    // done to the start of the message.
    EXPECT_NE(result.error().message.find(": SSL certificate problem"), std::string::npos) << result.error().message;
}

// Answers that once crashed the app, hung a call for seconds or reached the
// page as raw bytes. Each is an error with words of our own, or an answer.
TEST_F(CatalogueClientTest, HostileAnswersAreClearErrors) {
    struct Case {
        const char* name;
        std::string body;
        const char* error;  // a piece of the error, or null for an answer of no items
    } cases[] = {
        {"500,000 levels of padding", testing::deepArraysInside(R"({"pad":)", 500'000, R"(,"items":[]})"),
         "decode catalogue answer: JSON nested deeper than 64 levels"},
        {"invalid UTF-8 in a title", "{\"items\":[{\"title\":\"<b>\xFF\xFE</b>\"}]}",
         "decode catalogue answer: invalid JSON at byte "},
        {"95,000 keys", R"({"items":[],"pad":)" + testing::manyKeysObject(95'000) + "}", nullptr},
        {"95,000 keys in one track", R"({"items":[)" + testing::manyKeysObject(95'000) + "]}", nullptr},
    };
    // Each round overwrites the same stored body, so a case must finish its request before the
    // next one begins.
    for (const auto& c : cases) {
        server->writeBody("hostile", c.body);
        useBase("/body/hostile/");
        auto result = homeCatalogue(*client, service);
        if (!c.error) {
            // Having many keys is no fault. The padding is ignored, and even a track made of
            // 95,000 unknown keys does not fail the answer.
            ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
            continue;
        }
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_NE(result.error().message.find(c.error), std::string::npos) << c.name << ": " << result.error().message;
        // The byte 0xFF cannot occur in valid UTF-8, so finding it would mean that the message had
        // quoted the answer's raw bytes.
        EXPECT_EQ(result.error().message.find('\xFF'), std::string::npos) << c.name;
    }
}

TEST_F(CatalogueClientTest, AnOverlongRedirectAddressIsAClearError) {
    // Two limits are met in turn: 200,000 characters are too many for the response header as a
    // whole, while 10,000 fit in it and are stopped by the limit on the address itself.
    const std::pair<int, const char*> cases[] = {
        {200'000, "response header too large"},
        {10'000, "redirect address longer than 8192 bytes"},
    };
    for (const auto& [length, error] : cases) {
        useBase("/long-redirect/" + std::to_string(length) + "/");
        auto result = homeCatalogue(*client, service);
        ASSERT_FALSE(result.ok()) << length;
        // Compares the end of the message, because what comes before it names the request and its
        // changing port.
        EXPECT_TRUE(result.error().message.ends_with(error)) << result.error().message;
    }
}

// The Audius provider: the same client and rules, its own queries and answers.
class AudiusCatalogueTest : public CatalogueClientTest {
protected:
    void SetUp() override {
        CatalogueClientTest::SetUp();
        // The skip in the base SetUp returns here as usual, and without this check the next line
        // would use a null server.
        if (!server) return;
        server->writeBody("audius", R"({"data":[{"id":"Ab12","title":"Song","user":{"name":"Maker","handle":"maker"},)"
                                    R"("artwork":{"480x480":"https://cn1.audius.co/a/480x480.jpg"},"duration":200}]})");
        useAudius("/body/audius");
    }
    // The Audius base has no trailing slash, unlike the discovery one, as its queries add
    // "/v1/..." themselves. The discovery address is cleared so that it cannot be the one
    // answering.
    void useAudius(const std::string& path) {
        service.provider = CatalogueProvider::audius;
        service.discoveryBase.clear();
        service.audiusApiBase = server->url(path);
    }
};

// Artist id, genre, permalink and sources are missing because the stored answer does not give
// them. The duration 200.0 equals the answer's 200, since the JSON library compares numbers by
// value.
const nlohmann::json audiusForPage = R"([{"id":"audius:Ab12","title":"Song","artist":"Maker",
    "cover":"https://cn1.audius.co/a/480x480.jpg","mirrors":[],"handle":"maker","duration":200.0}])"_json;

TEST_F(AudiusCatalogueTest, HomeAndSearchAskTheApiRelatedAsksNothing) {
    auto home = homeCatalogue(*client, service);
    ASSERT_TRUE(home.ok()) << home.error().message;
    EXPECT_EQ(home.value(), audiusForPage);
    auto request = server->requests().back();
    EXPECT_EQ(request["path"], "/body/audius/v1/tracks/trending?time=week&app_name=Orvina");
    EXPECT_EQ(request["headers"], nlohmann::json::array({{"Host", "127.0.0.1:" + std::to_string(server->port())},
                                                         {"User-Agent", orvinaUserAgent()}}));

    auto search = searchCatalogue(*client, service, "  a b&c ");
    ASSERT_TRUE(search.ok()) << search.error().message;
    EXPECT_EQ(search.value(), audiusForPage);
    EXPECT_EQ(lastPath(), "/body/audius/v1/tracks/search?query=a+b%26c&limit=25&app_name=Orvina");

    // One count covers both loops below: neither the too short searches nor the related queries,
    // whichever form of id they use, may send anything.
    std::size_t before = requestCount();
    for (const char* query : {"a", " "}) EXPECT_EQ(searchCatalogue(*client, service, query).value(), nlohmann::json::array());
    for (const char* id : {"abcdefghijk", "audius:Ab12"}) {
        auto related = relatedCatalogue(*client, service, id);
        ASSERT_TRUE(related.ok()) << id;
        EXPECT_EQ(related.value(), nlohmann::json::array()) << id;
    }
    EXPECT_EQ(requestCount(), before);
}

TEST_F(AudiusCatalogueTest, FailuresAreErrorsOfTheirOwn) {
    // The padding alone is as long as the limit, so the body exceeds it by the brackets around it.
    // Here that is an error about size, whereas the discovery provider reads the first part and
    // ignores the rest.
    server->writeBody("audius-huge", R"({"data":[)" + std::string(audiusBodyLimit, ' ') + "]}");
    server->writeBody("audius-null", R"({"data":null})");
    struct Case {
        const char* base;
        const char* error;
    } cases[] = {
        {"/status/404", "catalogue HTTP 404"},
        {"/body/audius-null", "decode audius answer: \"data\" is null, not a list"},
        {"/body/audius-huge", "body of more than 4194304 bytes"},
        {"/redirect/10/body/audius", "stopped after 10 redirects"},
    };
    for (const auto& c : cases) {
        useAudius(c.base);
        auto home = homeCatalogue(*client, service);
        ASSERT_FALSE(home.ok()) << c.base;
        EXPECT_NE(home.error().message.find(c.error), std::string::npos) << home.error().message;
    }
    // Two redirects are within the allowance, and the query path added after the base survives
    // them.
    useAudius("/redirect/2/body/audius");
    auto redirected = homeCatalogue(*client, service);
    ASSERT_TRUE(redirected.ok()) << redirected.error().message;
    EXPECT_EQ(redirected.value(), audiusForPage);
}

TEST_F(AudiusCatalogueTest, ArtistsAndOneSongAskTheirOwnQueries) {
    server->writeBody("users", R"({"data":[{"id":"aNzoj","name":"Rhyme Cell","handle":"rhymecell"}]})");
    auto songs = artistCatalogue(*client, service, "nlGNe");
    ASSERT_TRUE(songs.ok()) << songs.error().message;
    EXPECT_EQ(songs.value(), audiusForPage);
    EXPECT_EQ(lastPath(), "/body/audius/v1/users/nlGNe/tracks?sort_method=plays&limit=50&app_name=Orvina");
    // Covers the rejected ids and the song lookup after them: all must be decided without a
    // request.
    std::size_t before = requestCount();
    // Artist ids are bare, 1 to 16 letters or digits, so an empty one, one with a dash, one with
    // the "audius:" prefix and one of 17 characters are refused.
    for (const char* id : {"", "a-b", "audius:nlGNe", "abcdefghijklmnopq"}) {
        EXPECT_EQ(artistCatalogue(*client, service, id).value(), nlohmann::json::array()) << id;
        EXPECT_EQ(relatedArtists(*client, service, id).value(), nlohmann::json::array()) << id;
    }
    // A song lookup with a foreign id is an error, not an empty list, since it has no list to
    // answer with.
    EXPECT_FALSE(onlineTrack(*client, service, "abcdefghijk").ok());
    EXPECT_EQ(requestCount(), before);

    // Related artists have another shape than songs, so the base moves to a body that holds users.
    useAudius("/body/users");
    auto related = relatedArtists(*client, service, "nlGNe");
    ASSERT_TRUE(related.ok()) << related.error().message;
    EXPECT_EQ(related.value(), R"([{"id":"aNzoj","name":"Rhyme Cell","handle":"rhymecell"}])"_json);
    EXPECT_EQ(lastPath(), "/body/users/v1/users/nlGNe/related?limit=10&app_name=Orvina");

    // The track is marked deleted, and the lookup succeeds with the state "removed" instead of
    // failing. The prefix is taken off the id before it goes into the address.
    server->writeBody("one", R"({"data":{"id":"Ab12","title":"Song","user":{"name":"Maker"},"is_delete":true}})");
    useAudius("/body/one");
    auto removed = onlineTrack(*client, service, "audius:Ab12");
    ASSERT_TRUE(removed.ok()) << removed.error().message;
    EXPECT_EQ(removed.value(), R"({"state":"removed"})"_json);
    EXPECT_EQ(lastPath(), "/body/one/v1/tracks/Ab12?app_name=Orvina");
    useAudius("/status/404");
    // For one song a 404 means the same as a deleted track, whereas for the home list it is an
    // error.
    EXPECT_EQ(onlineTrack(*client, service, "audius:Ab12").value(), R"({"state":"removed"})"_json);

    useAudius("/body/audius");
    // The offset passes into the query unchanged, next to the fixed page size of 25.
    auto more = searchCatalogueFrom(*client, service, "ab", 25);
    ASSERT_TRUE(more.ok()) << more.error().message;
    EXPECT_EQ(lastPath(), "/body/audius/v1/tracks/search?query=ab&limit=25&offset=25&app_name=Orvina");
}

TEST_F(AudiusCatalogueTest, ABusyAnswerStopsTheQueriesUntilItsBackOffHasPassed) {
    useAudius("/status/429");
    auto busy = homeCatalogue(*client, service);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().message, "the service is busy: catalogue HTTP 429");
    std::size_t before = requestCount();
    // The base now points at a body that would answer well, so a refusal can come from the client
    // alone. The 429 was given to the home query, yet searches are held back too.
    useAudius("/body/audius");
    for (int call = 0; call < 3; ++call) {
        // The calls follow each other at once, and each is still told 2 s: asking again while
        // backing off does not lengthen the wait.
        auto refused = searchCatalogue(*client, service, "ab");
        ASSERT_FALSE(refused.ok());
        EXPECT_NE(refused.error().message.find("the service is busy: try again in 2 s"), std::string::npos)
            << refused.error().message;
    }
    EXPECT_EQ(requestCount(), before) << "nothing is sent while backing off";
}

}  // namespace
}  // namespace orvina

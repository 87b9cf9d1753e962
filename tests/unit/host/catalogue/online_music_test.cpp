// Which catalogue is in force: the environment, the saved choice and the
// defaults; the checks of a service's address; the saved file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "host/catalogue/online_music.h"
#include "tests/support/test_files.h"

namespace orvina {
namespace {

using testing::TemporaryFolder;

// The default choice. It resolves to Audius when no variable is set, and it is also what a missing
// or unusable file reads as.
const OnlineMusicChoice noChoice{};
const OnlineMusicChoice savedDiscovery{CatalogueProvider::discovery, "https://mine.test/tessary/api/discovery/"};
// Audius with a discovery address still on record, which must stay saved without coming into
// force.
const OnlineMusicChoice savedAudiusWithAddress{CatalogueProvider::audius, "https://mine.test/d/"};

TEST(OnlineMusic, TheEnvironmentWinsOverTheSavedChoice) {
    struct Case {
        const char* name;
        // Holds the discovery address first and the Audius API address second; an empty text
        // counts as not set.
        ServiceEnvironment environment;
        OnlineMusicChoice saved;
        CatalogueProvider provider;
        // A saved Audius choice reports builtIn, the same as no choice at all; settings appears
        // only with a saved discovery service.
        ChoiceSource source;
        const char* discoveryBase;
        const char* audiusApiBase;
    } cases[] = {
        {"nothing set", {}, noChoice, CatalogueProvider::audius, ChoiceSource::builtIn, "", "https://api.audius.co"},
        {"saved discovery", {}, savedDiscovery, CatalogueProvider::discovery, ChoiceSource::settings,
         "https://mine.test/tessary/api/discovery/", "https://api.audius.co"},
        {"saved audius keeps its address for later", {}, savedAudiusWithAddress, CatalogueProvider::audius,
         ChoiceSource::builtIn, "", "https://api.audius.co"},
        {"discovery variable, final slash added", {"https://env.test/base", ""}, noChoice,
         CatalogueProvider::discovery, ChoiceSource::environment, "https://env.test/base/", "https://api.audius.co"},
        {"audius variable over saved discovery", {"", "https://127.0.0.1:8443/"}, savedDiscovery,
         CatalogueProvider::audius, ChoiceSource::environment, "", "https://127.0.0.1:8443"},
        {"both variables: discovery answers, audius streams", {"https://env.test/d/", "https://a.test/api"},
         savedAudiusWithAddress, CatalogueProvider::discovery, ChoiceSource::environment, "https://env.test/d/",
         "https://a.test/api"},
    };
    for (const auto& c : cases) {
        CatalogueService service = effectiveService(c.environment, c.saved);
        EXPECT_EQ(service.provider, c.provider) << c.name;
        EXPECT_EQ(service.source, c.source) << c.name;
        EXPECT_EQ(service.discoveryBase, c.discoveryBase) << c.name;
        EXPECT_EQ(service.audiusApiBase, c.audiusApiBase) << c.name;
        // The saved choice is carried along unchanged even where a variable overrules it.
        EXPECT_EQ(service.saved, c.saved) << c.name;
    }
}

TEST(OnlineMusic, AddressesMustBeHttpsWithAHostAndNothingElse) {
    struct Case {
        const char* text;
        const char* base;  // null: refused with `error`
        const char* error;
    } cases[] = {
        {"  https://Mine.test:8443/tessary/api/discovery/\n", "https://Mine.test:8443/tessary/api/discovery/", ""},
        {"https://mine.test", "https://mine.test/", ""},
        {"https://[::1]:9000/d", "https://[::1]:9000/d/", ""},
        {"http://mine.test/d/", nullptr, "the address must begin with https://"},
        {"HTTPS://mine.test/d/", nullptr, "the address must begin with https://"},
        {"mine.test/d/", nullptr, "the address must begin with https://"},
        {"", nullptr, "no address given"},
        {"   ", nullptr, "no address given"},
        {"https://", nullptr, "the address has no host"},
        {"https://:8443/d/", nullptr, "the address has no host"},
        {"https://a.test:port/d/", nullptr, "the address is not a valid web address"},
        {"https://user:pw@mine.test/d/", nullptr, "the address must not hold a user name or password"},
        {"https://mine.test/d/?key=1", nullptr, "the address must not hold a query or a fragment"},
        {"https://mine.test/d/#top", nullptr, "the address must not hold a query or a fragment"},
        {"https://mine test/d/", nullptr, "the address holds a blank or a control character"},
        {"https://a.test;script-src/d/", nullptr, "the address's host may hold only letters, digits, dots and dashes"},
        {"https://*.test/d/", nullptr, "the address's host may hold only letters, digits, dots and dashes"},
        {"https://a.test\"x/d/", nullptr, "the address's host may hold only letters, digits, dots and dashes"},
    };
    for (const auto& c : cases) {
        auto base = discoveryBaseAddress(c.text);
        // A null base marks a case that must be refused, and then the exact message is compared,
        // because several rules could refuse the same text.
        if (c.base) {
            ASSERT_TRUE(base.ok()) << c.text << ": " << base.error().message;
            EXPECT_EQ(base.value(), c.base);
        } else {
            ASSERT_FALSE(base.ok()) << c.text;
            EXPECT_EQ(base.error().message, c.error) << c.text;
        }
    }
    // The Audius address follows the opposite slash rule: both final slashes go, where a discovery
    // address is made to end in one.
    auto audius = audiusApiAddress("https://api.example.test/audius//");
    ASSERT_TRUE(audius.ok());
    EXPECT_EQ(audius.value(), "https://api.example.test/audius");
}

TEST(OnlineMusic, AnInvalidVariableIsNamedInTheStartError) {
    // Variables that are not set pass the check, since the defaults or the saved choice then
    // apply.
    EXPECT_TRUE(checkServiceEnvironment({}).ok());
    EXPECT_TRUE(checkServiceEnvironment({"https://d.test/", "https://a.test"}).ok());
    // The message is the same as for a typed address, with the variable's name put in front to
    // show which of the two is wrong.
    auto discovery = checkServiceEnvironment({"http://d.test/", ""});
    ASSERT_FALSE(discovery.ok());
    EXPECT_EQ(discovery.error().message, "ORVINA_DISCOVERY_URL: the address must begin with https://");
    auto audius = checkServiceEnvironment({"", "ftp://a.test"});
    ASSERT_FALSE(audius.ok());
    EXPECT_EQ(audius.error().message, "ORVINA_AUDIUS_API_URL: the address must begin with https://");
}

TEST(OnlineMusic, ThePageMayStreamFromTheDiscoveryServiceAndAnyHttpsHost) {
    // Audius streams come from whichever of its many storage nodes holds the song.
    EXPECT_EQ(streamSources(effectiveService({}, noChoice)), std::vector<std::string>{"https:"});
    // The discovery address is cut down to its scheme, host and port, so "/x/" disappears but 8443
    // stays. The Audius address gets no entry of its own, as "https:" already covers it.
    auto own = streamSources(effectiveService({"https://d.test:8443/x/", "https://127.0.0.1:9443/"}, noChoice));
    EXPECT_EQ(own, (std::vector<std::string>{"https://d.test:8443", "https:"}));

    // Only addresses the listener supplied are reported, so the built-in Audius address gives an
    // empty list.
    EXPECT_EQ(listenerServiceAddresses(effectiveService({}, noChoice)), std::vector<std::string>{});
    // The saved discovery address is left out here because the variable puts Audius in force.
    EXPECT_EQ(listenerServiceAddresses(effectiveService({"", "https://127.0.0.1:9443"}, savedDiscovery)),
              std::vector<std::string>{"https://127.0.0.1:9443"});
    // Unlike the stream sources, this keeps the full address with its path.
    EXPECT_EQ(listenerServiceAddresses(effectiveService({}, savedDiscovery)),
              std::vector<std::string>{"https://mine.test/tessary/api/discovery/"});
}

TEST(OnlineMusic, TheAudiusKeyIsCheckedSavedBesideTheChoiceAndKeptAcrossChoices) {
    TemporaryFolder folder;
    const std::string path = folder.file("online-music.json");
    {
        // This object lives only inside the block, so the one made after it can know the key only
        // from the disk.
        OnlineMusic music({}, path);
        EXPECT_EQ(music.current()->audiusApiKey, "");
        // A blank inside the key, a semicolon and a letter outside ASCII are each refused.
        for (const char* bad : {"has space", "semi;colon", "ü"}) EXPECT_FALSE(music.chooseApiKey(bad).ok()) << bad;
        // One character past 128 is too long.
        EXPECT_FALSE(music.chooseApiKey(std::string(129, 'k')).ok());
        EXPECT_EQ(testing::folderEntries(folder.path()), std::vector<std::string>{}) << "nothing saved";
        // Blanks around the key are trimmed, unlike the inner blank refused above, and the answer
        // already holds the trimmed key.
        auto keyed = setAudiusApiKey(music, "  0xAbc_12-3 ");
        ASSERT_TRUE(keyed.ok()) << keyed.error().message;
        EXPECT_EQ(keyed.value()["audiusApiKey"], "0xAbc_12-3");
        ASSERT_TRUE(music.choose("discovery", "https://mine.test/d/").ok());
        // Choosing a service publishes a new snapshot, and the key has to be carried over into it.
        EXPECT_EQ(music.current()->audiusApiKey, "0xAbc_12-3");
    }
    struct stat info {};
    // The key has a file of its own in the same folder, apart from the choice.
    ASSERT_EQ(::stat(folder.file("audius-api-key.json").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    OnlineMusic again({}, path);
    EXPECT_EQ(again.current()->audiusApiKey, "0xAbc_12-3");
    // An empty key is a valid choice that means no key, not an error.
    ASSERT_TRUE(again.chooseApiKey("").ok());
    EXPECT_NE(::stat(folder.file("audius-api-key.json").c_str(), &info), 0) << "an empty key removes the file";
    // A fresh object reads the folder again, which shows that the key is gone from the disk and
    // not just from memory.
    EXPECT_EQ(OnlineMusic({}, path).current()->audiusApiKey, "");
}

TEST(OnlineMusic, TheChoiceIsSavedAppliedAndReadBack) {
    TemporaryFolder folder;
    const std::string path = folder.file("online-music.json");
    OnlineMusic music({}, path);
    EXPECT_EQ(music.current()->provider, CatalogueProvider::audius);

    // The address is checked before anything is written or applied, so a refusal must leave the
    // folder empty.
    auto refused = music.choose("discovery", "http://mine.test/d/");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the address must begin with https://");
    EXPECT_EQ(testing::folderEntries(folder.path()), std::vector<std::string>{}) << "nothing saved";
    // A provider name that is not known is refused too.
    EXPECT_FALSE(music.choose("radio", "").ok());

    auto chosen = music.choose("discovery", "https://mine.test/d");
    ASSERT_TRUE(chosen.ok()) << chosen.error().message;
    EXPECT_EQ(chosen.value()->provider, CatalogueProvider::discovery);
    EXPECT_EQ(music.current()->discoveryBase, "https://mine.test/d/");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The file holds the address in its final form, with the slash that was missing from the
    // argument.
    EXPECT_EQ(readOnlineMusicChoice(path), (OnlineMusicChoice{CatalogueProvider::discovery, "https://mine.test/d/"}));

    // Back to Audius: an empty address keeps the saved one for next time.
    ASSERT_TRUE(music.choose("audius", "").ok());
    EXPECT_EQ(music.current()->provider, CatalogueProvider::audius);
    // The address in force is cleared although the saved one stays; the next object proves the
    // latter by reading the file.
    EXPECT_EQ(music.current()->discoveryBase, "");
    OnlineMusic later({}, path);
    EXPECT_EQ(later.current()->saved, (OnlineMusicChoice{CatalogueProvider::audius, "https://mine.test/d/"}));

    // The environment keeps its service in force while the choice is still saved.
    OnlineMusic overridden({"", "https://127.0.0.1:9443"}, path);
    auto kept = overridden.choose("discovery", "https://other.test/d/");
    ASSERT_TRUE(kept.ok());
    // Saving succeeds, but the answer describes the service in force, which the variable still
    // decides.
    EXPECT_EQ(kept.value()->provider, CatalogueProvider::audius);
    EXPECT_EQ(kept.value()->source, ChoiceSource::environment);
    EXPECT_EQ(readOnlineMusicChoice(path).discoveryAddress, "https://other.test/d/");
    // Repeated saving leaves just the one file: no temporary file stays behind, and no key file
    // appears as no key was chosen.
    EXPECT_EQ(testing::folderEntries(folder.path()), std::vector<std::string>{"online-music.json"});
}

TEST(OnlineMusic, TheSettingsDialogsChangeAnswersWhatThePageReads) {
    TemporaryFolder folder;
    OnlineMusic music({}, folder.file("online-music.json"));
    std::vector<std::string> told;
    // Records the address of each service it is told about, so the test can count the calls as
    // well as check what they carried.
    auto changed = [&told](const CatalogueService& service) { told.push_back(service.discoveryBase); };
    auto answer = setOnlineMusic(music, "discovery", " https://mine.test/d ", changed);
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    // The answer carries both the service in force and the saved choice, which agree here because
    // no variable is set. The Audius API address is present even though discovery answers the
    // queries.
    EXPECT_EQ(answer.value(), nlohmann::json::parse(R"({"provider":"discovery","source":"settings",
        "discoveryBase":"https://mine.test/d/","audiusApiBase":"https://api.audius.co",
        "savedProvider":"discovery","savedDiscovery":"https://mine.test/d/","audiusApiKey":""})"));
    EXPECT_FALSE(setOnlineMusic(music, "discovery", "ftp://mine.test/", changed).ok());
    EXPECT_EQ(told, std::vector<std::string>{"https://mine.test/d/"}) << "a refused choice tells no one";
}

TEST(OnlineMusic, AnUnreadableFileReadsAsAudius) {
    TemporaryFolder folder;
    const std::string path = folder.file("online-music.json");
    // Each text fails at a different step: no bytes, no JSON, a list in place of an object,
    // discovery without an address, an address that is not https, and an address that is a number.
    // The fifth shows that a saved address is checked again when it is read.
    for (const char* bytes : {"", "not json", "[]", R"({"provider":"discovery"})",
                              R"({"provider":"discovery","discovery":"http://plain.test/"})",
                              R"({"provider":"discovery","discovery":7})"}) {
        testing::writeFile(path, bytes);
        EXPECT_EQ(readOnlineMusicChoice(path), noChoice) << bytes;
    }
    // A file that does not exist gives the same default and no error.
    EXPECT_EQ(readOnlineMusicChoice(folder.file("absent.json")), noChoice);
}

TEST(OnlineMusic, ReadersSeeWholeSnapshotsWhileTheChoiceChanges) {
    TemporaryFolder folder;
    OnlineMusic music({}, folder.file("online-music.json"));
    std::atomic<bool> stop{false};
    // The reader only counts, and the test thread checks the total once the reader has ended.
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            // Both fields must come from this one snapshot. Calling current() twice could straddle
            // a change and count a mismatch that no snapshot ever had.
            auto service = music.current();
            bool discovery = service->provider == CatalogueProvider::discovery;
            // In a whole snapshot the address is filled exactly when discovery is the provider.
            // The two sides are equal only when that fails: discovery with an empty address, or
            // Audius with a filled one.
            if (discovery == service->discoveryBase.empty()) ++torn;
        }
    });
    // Even rounds choose discovery and odd ones Audius, so each of the 40 calls switches the
    // provider and the address together.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(music.choose(i % 2 ? "audius" : "discovery", "https://m.test/d/").ok());
    // The flag must be set before the join, or the reader would loop on and the join would never
    // return.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace orvina

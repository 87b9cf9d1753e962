// The details service over a real library folder and database with a fake
// file reader: the background fill and its events, pages of details, listens,
// imports and removals, and a database that is deleted, damaged or unusable.
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "host/details/details_backup.h"
#include "host/details/details_service.h"
#include "tests/support/image_fixtures.h"
#include "tests/unit/host/details/details_test_support.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using detailstest::songId;
using detailstest::TemporaryFolder;

constexpr auto idleLimit = std::chrono::seconds(30);
constexpr std::int64_t fakeNow = 1'700'000'000'000;

// The payloads a service sent, in order.
class Events {
public:
    DetailsService::Emit sink() {
        return [this](const nlohmann::json& payload) {
            std::lock_guard lock(mu_);
            payloads_.push_back(payload);
        };
    }
    void clear() {
        std::lock_guard lock(mu_);
        payloads_.clear();
    }
    std::vector<nlohmann::json> withKey(const char* key) {
        std::lock_guard lock(mu_);
        std::vector<nlohmann::json> found;
        for (const auto& payload : payloads_)
            if (payload.contains(key)) found.push_back(payload[key]);
        return found;
    }

private:
    std::mutex mu_;
    std::vector<nlohmann::json> payloads_;
};

DetailsOptions quickOptions() {
    DetailsOptions options;
    options.fillDelay = std::chrono::milliseconds(0);
    options.pausePerSong = std::chrono::microseconds(0);
    options.batchSongs = 400;
    options.readSong = detailstest::readNumberedSong;
    options.tagReaderReady = [] { return success(); };
    options.now = [] { return fakeNow; };
    return options;
}

struct Fixture {
    TemporaryFolder folder;
    std::unique_ptr<LibraryFolder> library;
    Events events;
    std::unique_ptr<DetailsService> service;

    explicit Fixture(int songs) {
        library = std::move(openLibrary(folder.path()).value());
        detailstest::addSongs(*library, 0, songs);
    }
    // Wires the library's removals to the service as the app does.
    void open(DetailsOptions options = quickOptions()) {
        service.reset();
        service = std::make_unique<DetailsService>(*library, events.sink(), std::move(options));
        library->onChange = [this](const LibraryDelta& delta) { service->removed(delta.removed); };
    }
    void startAndSettle() {
        service->start();
        ASSERT_TRUE(service->waitUntilIdle(idleLimit));
    }
    nlohmann::json page(std::int64_t offset, std::int64_t limit) {
        auto text = service->songDetails(offset, limit);
        EXPECT_TRUE(text.ok());
        return nlohmann::json::parse(text.ok() ? text.value() : "{}");
    }
};

TEST(DetailsFill, ReadsEverySongTheDatabaseLacksOnceAndReportsProgress) {
    Fixture fixture(1000);
    fixture.open();
    fixture.startAndSettle();

    std::set<std::string> changed;
    for (const auto& list : fixture.events.withKey("changed"))
        for (const auto& detail : list) EXPECT_TRUE(changed.insert(detail["id"]).second) << detail;
    EXPECT_EQ(changed.size(), 1000u);

    auto fill = fixture.events.withKey("fill");
    ASSERT_GE(fill.size(), 2u);
    EXPECT_EQ(fill.front(), (nlohmann::json{{"done", 0}, {"total", 1000}}));
    EXPECT_EQ(fill.back(), (nlohmann::json{{"done", 1000}, {"total", 1000}}));

    auto all = fixture.page(0, 5000);
    EXPECT_EQ(all["total"], 1000);
    ASSERT_EQ(all["items"].size(), 1000u);
    for (int n : {0, 517, 999}) {
        const auto& item = all["items"][n];
        EXPECT_EQ(item["id"], songId(n));
        EXPECT_EQ(item["track"], n + 1);
        EXPECT_DOUBLE_EQ(item["duration"].get<double>(), n + 1.0);
        EXPECT_EQ(item["codec"], "PCM");
        EXPECT_GT(item["added"].get<std::int64_t>(), 0);  // the stored file's time
        EXPECT_EQ(item["plays"], 0);
        EXPECT_FALSE(item.contains("year"));
    }

    // A second start finds nothing to read.
    fixture.open();
    fixture.events.clear();
    fixture.startAndSettle();
    EXPECT_TRUE(fixture.events.withKey("fill").empty());
    EXPECT_TRUE(fixture.events.withKey("changed").empty());

    // Songs added later are read at the next start; the progress counts the
    // songs read before as done, out of the whole library.
    detailstest::addSongs(*fixture.library, 1000, 200);
    fixture.open();
    fixture.events.clear();
    fixture.startAndSettle();
    fill = fixture.events.withKey("fill");
    ASSERT_GE(fill.size(), 2u);
    EXPECT_EQ(fill.front(), (nlohmann::json{{"done", 1000}, {"total", 1200}}));
    EXPECT_EQ(fill.back(), (nlohmann::json{{"done", 1200}, {"total", 1200}}));
}

// A library filled while no tag reader could be started: its songs carry
// their file names. The next start with a reader reads them again, puts what
// their tags say into library.json in place (same order, ids and files) and
// keeps the statistics; the start after that reads nothing.
TEST(DetailsFill, SongsFilledWithoutATagReaderAreReadAgainIntoTheLibrary) {
    Fixture fixture(4);
    DetailsOptions missing = quickOptions();
    missing.readSong = [](int, std::size_t) -> Result<TagInfo> { return makeError("tag reader: tag reader not found"); };
    missing.tagReaderReady = [] { return Result<void>(makeError("cannot read tags: the tag reader is missing")); };
    fixture.open(missing);
    fixture.startAndSettle();
    ASSERT_TRUE(fixture.service->recordListen(songId(1), "played").ok());
    const std::vector<Track> before = libraryTracks(*fixture.library);

    const std::string png = testing::pngHeader(4, 4, 48);
    DetailsOptions working = quickOptions();
    working.libraryInterval = std::chrono::milliseconds(0);
    working.readSong = [png](int fd, std::size_t maxPictureBytes) -> Result<TagInfo> {
        auto read = detailstest::readNumberedSong(fd, maxPictureBytes);
        if (!read.ok()) return read;
        const int number = read.value().song.track - 1;
        if (number == 3) return makeError("no tags");  // a file without tags keeps its record
        read.value().title = " Tagged " + std::to_string(number) + " ";
        read.value().artist = number == 2 ? "" : "Singer";  // nothing said keeps the record's value
        if (number == 0 && maxPictureBytes >= png.size()) read.value().picture = png;
        return read;
    };
    fixture.open(working);
    std::vector<LibraryDelta> heard;
    fixture.library->onChange = [&heard](const LibraryDelta& delta) { heard.push_back(delta); };
    fixture.startAndSettle();

    const std::vector<Track> after = libraryTracks(*fixture.library);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t n = 0; n < after.size(); ++n) {
        EXPECT_EQ(after[n].ID, before[n].ID);
        EXPECT_EQ(after[n].Ext, before[n].Ext);
        EXPECT_EQ(after[n].Album, "Album");
    }
    EXPECT_EQ(after[0].Title, "Tagged 0");
    EXPECT_EQ(after[1].Artist, "Singer");
    EXPECT_EQ(after[2].Artist, "Artist");
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(after[0].Art, "image/png");
    EXPECT_TRUE(detailstest::readFile(joinPath(fixture.folder.path(), songId(0) + ".cover")) == png);
    EXPECT_EQ(after[1].Art, "");
    // library.json says the same, and the page heard the three songs in place.
    auto reopened = openLibrary(fixture.folder.path());
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(libraryTracks(*reopened.value()), after);
    std::vector<std::string> told;
    for (const auto& delta : heard)
        for (const auto& track : delta.added) told.push_back(track.ID);
    EXPECT_EQ(told, (std::vector<std::string>{songId(0), songId(1), songId(2)}));

    auto all = fixture.page(0, 10);
    EXPECT_EQ(all["items"][1]["plays"], 1);
    EXPECT_EQ(all["items"][1]["track"], 2);

    fixture.open(working);
    fixture.events.clear();
    fixture.startAndSettle();
    EXPECT_TRUE(fixture.events.withKey("fill").empty());
}

// A song the import listed under its file name because the tag reader died
// on it (twice) is read at the next start; the others are not read again.
TEST(DetailsFill, ASongWhoseTagReaderDiedAtImportIsReadAtTheNextStart) {
    Fixture fixture(3);
    std::vector<std::string> read;
    DetailsOptions options = quickOptions();
    options.libraryInterval = std::chrono::milliseconds(0);
    options.readSong = [&read](int fd, std::size_t maxPictureBytes) -> Result<TagInfo> {
        auto song = detailstest::readNumberedSong(fd, maxPictureBytes);
        if (song.ok()) {
            read.push_back(songId(song.value().song.track - 1));
            song.value().title = "Tagged " + std::to_string(song.value().song.track - 1);
        }
        return song;
    };
    fixture.open(options);
    fixture.startAndSettle();
    // What the import hands on, as the songs arrive: two read, the third not.
    fixture.service->imported({ImportedSong{songId(0), {}, true}, ImportedSong{songId(1), {}, true},
                               ImportedSong{songId(2), {}, false}});
    ASSERT_TRUE(fixture.service->waitUntilIdle(idleLimit));
    read.clear();
    fixture.open(options);  // the next start
    fixture.startAndSettle();
    EXPECT_EQ(read, std::vector<std::string>{songId(2)});
    EXPECT_EQ(libraryTracks(*fixture.library)[2].Title, "Tagged 2");
}

// A reader that dies on a song during the fill has not read it, even though
// the next reader starts: the song is read at the start after. One that
// answered "no tags" has.
TEST(DetailsFill, ASongWhoseTagReaderDiesDuringTheFillIsReadAtTheStartAfter) {
    struct Case {
        const char* error;
        bool readAgain;
    } cases[] = {
        {"tag reader ended by signal 9", true},
        {"tag reader gave no answer in time", true},
        {"no tags", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Fixture fixture(3);
        DetailsOptions failing = quickOptions();
        failing.readSong = [&c](int fd, std::size_t maxPictureBytes) -> Result<TagInfo> {
            auto song = detailstest::readNumberedSong(fd, maxPictureBytes);
            if (song.ok() && song.value().song.track - 1 == 2) return makeError(c.error);
            return song;
        };
        fixture.open(failing);
        fixture.startAndSettle();

        std::vector<std::string> read;
        DetailsOptions working = quickOptions();
        working.readSong = [&read](int fd, std::size_t maxPictureBytes) -> Result<TagInfo> {
            auto song = detailstest::readNumberedSong(fd, maxPictureBytes);
            if (song.ok()) read.push_back(songId(song.value().song.track - 1));
            return song;
        };
        fixture.open(working);  // the next start
        fixture.startAndSettle();
        EXPECT_EQ(read, c.readAgain ? std::vector<std::string>{songId(2)} : std::vector<std::string>{});
    }
}

TEST(DetailsPages, GiveTheAskedRangeInLibraryOrder) {
    Fixture fixture(5200);
    fixture.open();
    struct Case {
        std::int64_t offset, limit;
        std::size_t count;
    };
    for (const Case& page : {Case{0, 10, 10}, Case{5195, 10, 5}, Case{5200, 10, 0}, Case{9000, 1, 0},
                             Case{0, 0, 0}, Case{100, 100000, 5000}}) {
        SCOPED_TRACE(std::to_string(page.offset) + "+" + std::to_string(page.limit));
        auto answer = fixture.page(page.offset, page.limit);
        EXPECT_EQ(answer["total"], 5200);
        ASSERT_EQ(answer["items"].size(), page.count);
        if (page.count) {
            EXPECT_EQ(answer["items"].front()["id"], songId(static_cast<int>(page.offset)));
            EXPECT_EQ(answer["items"].back()["id"], songId(static_cast<int>(page.offset + page.count - 1)));
        }
    }
    EXPECT_FALSE(fixture.service->songDetails(-1, 10).ok());
    EXPECT_FALSE(fixture.service->songDetails(0, -10).ok());
}

TEST(DetailsListens, CountPlaysAndSkipsOfLibrarySongsOnly) {
    Fixture fixture(3);
    fixture.open();
    fixture.startAndSettle();
    ASSERT_TRUE(fixture.service->recordListen(songId(1), "played").ok());
    ASSERT_TRUE(fixture.service->recordListen(songId(1), "played").ok());
    ASSERT_TRUE(fixture.service->recordListen(songId(1), "skipped").ok());
    auto changed = fixture.events.withKey("changed");
    ASSERT_FALSE(changed.empty());
    const auto& last = changed.back()[0];
    EXPECT_EQ(last["id"], songId(1));
    EXPECT_EQ(last["plays"], 2);
    EXPECT_EQ(last["skips"], 1);
    EXPECT_EQ(last["lastPlayed"], fakeNow);
    EXPECT_EQ(last["track"], 2);  // the details travel with the statistics

    std::size_t before = fixture.events.withKey("changed").size();
    EXPECT_TRUE(fixture.service->recordListen("audius:abc123", "played").ok());  // an online song
    EXPECT_EQ(fixture.events.withKey("changed").size(), before);
    auto wrong = fixture.service->recordListen(songId(1), "heard");
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().message.find("played"), std::string::npos);
}

TEST(DetailsChanges, ImportsAreStoredAndRemovalsTakeTheirStatisticsWithThem) {
    Fixture fixture(2);
    fixture.open();
    fixture.startAndSettle();
    ASSERT_TRUE(fixture.service->recordListen(songId(0), "played").ok());

    detailstest::addSongs(*fixture.library, 2, 1);
    SongProperties imported;
    imported.year = 1999;
    imported.genre = "Dub";
    fixture.service->imported({ImportedSong{songId(2), imported, true, "/home/listener/Music/Dub/02 Echo.flac"}});
    ASSERT_TRUE(fixture.service->waitUntilIdle(idleLimit));
    auto changed = fixture.events.withKey("changed").back();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0]["year"], 1999);
    EXPECT_EQ(changed[0]["genre"], "Dub");
    EXPECT_EQ(changed[0]["added"], fakeNow);
    // Where it came from is the details dialog's alone, not every page's;
    // a song filled from its library copy has no source to tell.
    EXPECT_FALSE(changed[0].contains("sourcePath"));
    EXPECT_FALSE(fixture.page(2, 1)["items"][0].contains("sourcePath"));
    auto file = fixture.service->songFile(songId(2));
    ASSERT_TRUE(file.ok()) << file.error().message;
    EXPECT_EQ(file.value()["sourcePath"], "/home/listener/Music/Dub/02 Echo.flac");
    auto filled = fixture.service->songFile(songId(1));
    ASSERT_TRUE(filled.ok()) << filled.error().message;
    EXPECT_EQ(filled.value()["sourcePath"], "");

    ASSERT_TRUE(removeTrack(*fixture.library, songId(0)).ok());
    ASSERT_TRUE(fixture.service->waitUntilIdle(idleLimit));
    auto removed = fixture.events.withKey("removed");
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], nlohmann::json::array({songId(0)}));

    // The same song imported again starts with no listens.
    detailstest::addSongs(*fixture.library, 0, 1);
    fixture.service->imported({ImportedSong{songId(0), {}}});
    ASSERT_TRUE(fixture.service->waitUntilIdle(idleLimit));
    EXPECT_EQ(fixture.events.withKey("changed").back()[0]["plays"], 0);
}

TEST(DetailsRebuild, ADeletedDatabaseIsRebuiltFromTheFilesWithoutItsStatistics) {
    Fixture fixture(50);
    fixture.open();
    fixture.startAndSettle();
    ASSERT_TRUE(fixture.service->recordListen(songId(7), "played").ok());
    fixture.service.reset();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(joinPath(fixture.folder.path(), std::string(detailsFileName) + suffix));

    fixture.open();
    fixture.events.clear();
    fixture.startAndSettle();
    EXPECT_TRUE(fixture.events.withKey("notice").empty());
    auto all = fixture.page(0, 100);
    ASSERT_EQ(all["items"].size(), 50u);
    EXPECT_EQ(all["items"][7]["track"], 8);
    EXPECT_EQ(all["items"][7]["plays"], 0);
}

TEST(DetailsRebuild, ADamagedDatabaseIsSetAsideRebuiltAndToldOnce) {
    Fixture fixture(20);
    detailstest::writeFile(joinPath(fixture.folder.path(), detailsFileName), std::string(9000, '\x13'));
    fixture.open();
    (void)fixture.page(0, 10);  // the page asks before the fill begins
    fixture.startAndSettle();
    (void)fixture.page(0, 10);
    auto notices = fixture.events.withKey("notice");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].get<std::string>().find("rebuilt"), std::string::npos);
    EXPECT_EQ(fixture.page(0, 100)["items"][19]["track"], 20);
}

// A list rebuilt from the files (the index was damaged) names the songs the
// journal did not describe by their ids: their tags are read again, though
// the database says they were read, and their statistics stay.
TEST(DetailsRebuild, SongsOfARebuiltListAreReadAgainIntoTheLibrary) {
    Fixture fixture(3);
    fixture.open();
    fixture.startAndSettle();
    ASSERT_TRUE(fixture.service->recordListen(songId(2), "played").ok());
    fixture.service.reset();
    {
        LibraryChange change(*fixture.library);
        std::vector<Track> rebuilt = change.tracks().tracks();
        for (auto& track : rebuilt) track = Track{track.ID, track.ID, "", "", track.Ext, ""};
        ASSERT_TRUE(change.replace(std::move(rebuilt)).ok());
    }

    DetailsOptions tagged = quickOptions();
    tagged.libraryInterval = std::chrono::milliseconds(0);
    tagged.readSong = [](int fd, std::size_t maxPictureBytes) -> Result<TagInfo> {
        auto read = detailstest::readNumberedSong(fd, maxPictureBytes);
        if (read.ok()) read.value().title = "Tagged " + std::to_string(read.value().song.track - 1);
        return read;
    };
    fixture.open(tagged);
    fixture.service->libraryRebuilt({songId(0), songId(2)}, "Your library’s list was made again.");
    fixture.startAndSettle();
    (void)fixture.page(0, 10);
    const std::vector<Track> after = libraryTracks(*fixture.library);
    EXPECT_EQ(after[0].Title, "Tagged 0");
    EXPECT_EQ(after[1].Title, songId(1));  // not marked: its details stand
    EXPECT_EQ(after[2].Title, "Tagged 2");
    EXPECT_EQ(fixture.page(0, 10)["items"][2]["plays"], 1);
    auto notices = fixture.events.withKey("notice");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "Your library’s list was made again.");
}

// A rebuilt song whose file names no title takes the name of the file it was
// imported from, as its import gave it, rather than staying under its digest;
// the listener's edit stays over it, and one with no known source keeps its id.
TEST(DetailsRebuild, RebuiltSongsWithoutTitleTagsAreNamedAfterTheirSourceFile) {
    Fixture fixture(4);
    fixture.open();
    fixture.startAndSettle();
    fixture.service->imported({ImportedSong{songId(0), {}, true, "/home/listener/Music/Harbour Lights.WAV"},
                               ImportedSong{songId(1), {}, true, "/home/listener/Music/live.take.2"},
                               ImportedSong{songId(2), {}, true, "/home/listener/Music/Edited.wav"}});
    ASSERT_TRUE(fixture.service->waitUntilIdle(idleLimit));
    ASSERT_TRUE(fixture.service->editSongs({songId(2)}, {{"title", "As Edited"}, {"album", "Mine"}}).ok());
    fixture.service.reset();
    {
        LibraryChange change(*fixture.library);
        std::vector<Track> rebuilt = change.tracks().tracks();
        for (auto& track : rebuilt) track = Track{track.ID, track.ID, "", "", track.Ext, ""};
        ASSERT_TRUE(change.replace(std::move(rebuilt)).ok());
    }

    // The fake reader finds a track number and no title in each file.
    DetailsOptions untitled = quickOptions();
    untitled.libraryInterval = std::chrono::milliseconds(0);
    fixture.open(untitled);
    fixture.service->libraryRebuilt({songId(0), songId(1), songId(2), songId(3)}, "");
    fixture.startAndSettle();
    const std::vector<Track> after = libraryTracks(*fixture.library);
    EXPECT_EQ(after[0].Title, "Harbour Lights");
    EXPECT_EQ(after[1].Title, "live.take.2");  // no extension of its own to take off
    EXPECT_EQ(after[2].Title, "As Edited");
    EXPECT_EQ(after[2].Album, "Mine");
    EXPECT_EQ(after[3].Title, songId(3));
}

// The log is checkpointed into the file once writes have rested, so that
// the file alone holds the statistics, and the day's backup is made then.
TEST(DetailsQuiet, ARestAfterWritingCheckpointsTheLogAndBacksUpTheDay) {
    Fixture fixture(3);
    DetailsOptions options = quickOptions();
    options.quietDelay = std::chrono::milliseconds(50);
    fixture.open(options);
    fixture.startAndSettle();
    const std::string path = joinPath(fixture.folder.path(), detailsFileName);
    ASSERT_TRUE(fixture.service->recordListen(songId(2), "played").ok());
    // Written, then quiet: the log empties into the file.
    const auto deadline = std::chrono::steady_clock::now() + idleLimit;
    while (fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fixture.service->waitUntilIdle(idleLimit));
    EXPECT_EQ(fs::file_size(path + "-wal"), 0u);
    // The file alone, without its log, has the listen.
    const std::string alone = joinPath(fixture.folder.path(), "alone.sqlite");
    fs::copy_file(path, alone);
    auto copy = DetailsStore::open(alone);
    ASSERT_TRUE(copy.store);
    EXPECT_EQ(copy.store->get(songId(2))->plays, 1);
    auto backups = listDetailsBackups(path);
    ASSERT_EQ(backups.size(), 1u);
}

TEST(DetailsUnavailable, OrvinaRunsWithoutDetailsAndSaysSoOnce) {
    Fixture fixture(4);
    std::string path = joinPath(fixture.folder.path(), detailsFileName);
    {
        auto opened = DetailsStore::open(path);
        ASSERT_TRUE(opened.store);
    }
    std::string command = "/usr/bin/python3 -c \"import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                          "c.execute('PRAGMA user_version=99'); c.commit()\" '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fixture.open();
    EXPECT_FALSE(fixture.service->available());
    fixture.startAndSettle();
    auto page = fixture.page(0, 10);
    ASSERT_EQ(page["items"].size(), 4u);
    EXPECT_EQ(page["items"][0], (nlohmann::json{{"id", songId(0)}}));
    EXPECT_TRUE(fixture.service->recordListen(songId(0), "played").ok());
    EXPECT_TRUE(fixture.events.withKey("changed").empty());
    EXPECT_EQ(fixture.events.withKey("notice").size(), 1u);
    ASSERT_TRUE(removeTrack(*fixture.library, songId(1)).ok());
    ASSERT_TRUE(fixture.service->waitUntilIdle(idleLimit));
    EXPECT_EQ(fixture.events.withKey("removed").size(), 1u);
}

}  // namespace
}  // namespace orvina

// The details database: what it keeps and gives back, and how it opens when
// the file is missing, damaged, truncated, from a newer schema or held by
// another process.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "host/details/details_store.h"
#include "tests/unit/host/details/details_test_support.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using detailstest::songId;
using detailstest::TemporaryFolder;

// The record depends on n and added alone, so a test can build the same one twice and compare it
// whole: n = 0 gives track 1 and year 2000. The plays, skips, last played time and source path
// keep their defaults.
SongDetail filledDetail(int n, std::int64_t added) {
    SongDetail detail;
    detail.id = songId(n);
    detail.song.track = n + 1;
    detail.song.trackTotal = 12;
    detail.song.disc = 1;
    detail.song.year = 2000 + n;
    detail.song.genre = "Genre " + std::to_string(n);
    detail.song.albumArtist = "Album Artist";
    detail.song.durationMs = 61'500;
    detail.song.codec = "FLAC";
    detail.song.sampleRate = 44'100;
    detail.song.channels = 2;
    detail.added = added;
    detail.filled = true;
    detail.tagsRead = true;
    return detail;
}

// Gives names without their folder, in whatever order the directory yields them, so callers should
// rely on the count or on a single entry. The rfind from position 0 can match only at the very
// start, which makes it a test for the prefix.
std::vector<std::string> asideFiles(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(std::string(detailsFileName) + ".broken-", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST(DetailsStore, KeepsDetailsAndStatisticsApartFromEachRewrite) {
    TemporaryFolder folder;
    auto opened = DetailsStore::open(joinPath(folder.path(), detailsFileName));
    ASSERT_TRUE(opened.store);
    EXPECT_TRUE(opened.notice.empty());
    DetailsStore& store = *opened.store;

    ASSERT_TRUE(store.putSongs({filledDetail(0, 1000), filledDetail(1, 2000)}).ok());
    EXPECT_EQ(store.get(songId(0)), filledDetail(0, 1000));

    ASSERT_TRUE(store.recordListen(songId(0), Listen::played, 5000).ok());
    ASSERT_TRUE(store.recordListen(songId(0), Listen::skipped, 6000).ok());
    auto counted = store.recordListen(songId(0), Listen::played, 7000);
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(counted.value().plays, 2);
    EXPECT_EQ(counted.value().skips, 1);
    EXPECT_EQ(counted.value().lastPlayed, 7000);

    // Reading the file again replaces what it says, keeps the first date
    // added and leaves the statistics alone.
    SongDetail reread = filledDetail(0, 9999);
    reread.song.genre = "Retagged";
    ASSERT_TRUE(store.putSongs({reread}).ok());
    auto after = store.get(songId(0));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->song.genre, "Retagged");
    EXPECT_EQ(after->added, 1000);
    EXPECT_EQ(after->plays, 2);

    // A listen to a song not read yet makes a row that is not filled; a
    // song filled while no tag reader could look is read again.
    ASSERT_TRUE(store.recordListen(songId(5), Listen::skipped, 8000).ok());
    SongDetail unread = filledDetail(6, 3000);
    unread.tagsRead = false;
    ASSERT_TRUE(store.putSongs({unread}).ok());
    EXPECT_EQ(store.get(songId(6)), unread);
    // Songs 5 and 6 are both in the database but absent here, the first because only a listen made
    // its row, the second because its tags were not read.
    EXPECT_EQ(store.readIds(), (std::unordered_set<std::string>{songId(0), songId(1)}));

    // The answer follows the order asked for, not the order of the ids, and an unknown song leaves
    // no gap: asking for 1, 9 and 0 gives two records, 1 and then 0.
    std::vector<SongDetail> many = store.get({songId(1), songId(9), songId(0)});
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many[0].id, songId(1));
    EXPECT_EQ(many[1].id, songId(0));

    ASSERT_TRUE(store.remove({songId(0), songId(5)}).ok());
    EXPECT_FALSE(store.get(songId(0)));
    EXPECT_FALSE(store.get(songId(5)));
    EXPECT_TRUE(store.get(songId(1)));
}

// The import knows where a song came from; the fill and the readings of the
// library's own copy do not, and leave it as it is.
TEST(DetailsStore, KeepsTheSourcePathThroughReadingsThatKnowNone) {
    TemporaryFolder folder;
    auto opened = DetailsStore::open(joinPath(folder.path(), detailsFileName));
    ASSERT_TRUE(opened.store);
    DetailsStore& store = *opened.store;

    SongDetail imported = filledDetail(0, 1000);
    imported.sourcePath = "/media/usb/Ästhetik/01 \"Intro\".flac";
    ASSERT_TRUE(store.putSongs({imported, filledDetail(1, 1000)}).ok());
    // Neither of these records has a source path. An empty one must not overwrite a stored one, so
    // song 0 keeps its path, while song 1, which never had one, still gives an empty text.
    ASSERT_TRUE(store.putSongs({filledDetail(0, 2000), filledDetail(1, 2000)}).ok());
    auto songs = store.get({songId(0), songId(1)});
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0].sourcePath, imported.sourcePath);
    EXPECT_EQ(songs[1].sourcePath, "");

    SongDetail again = filledDetail(0, 3000);
    again.sourcePath = "/home/listener/Music/01 Intro.flac";
    ASSERT_TRUE(store.putSongs({again}).ok());
    EXPECT_EQ(store.get(songId(0))->sourcePath, again.sourcePath);
}

TEST(DetailsStore, KeepsWhatItStoredAcrossReopening) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    {
        // The block ends the first store's life, so the second open reads from the file and not
        // beside a store still in use.
        auto opened = DetailsStore::open(path);
        ASSERT_TRUE(opened.store);
        SongDetail imported = filledDetail(3, 42);
        imported.sourcePath = "/home/listener/Music/03.mp3";
        ASSERT_TRUE(opened.store->putSongs({imported}).ok());
    }
    auto again = DetailsStore::open(path);
    ASSERT_TRUE(again.store);
    EXPECT_TRUE(again.notice.empty());
    SongDetail expected = filledDetail(3, 42);
    expected.sourcePath = "/home/listener/Music/03.mp3";
    EXPECT_EQ(again.store->get(songId(3)), expected);
}

// A database of a few hundred songs, closed, for the damage cases.
void makeDatabase(const std::string& path, int songs) {
    // The store closes when this function returns, which the damage done to the file afterwards
    // depends on. ASSERT_ needs a function that returns void, and on failure it leaves only this
    // one.
    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    std::vector<SongDetail> details;
    for (int n = 0; n < songs; ++n) details.push_back(filledDetail(n, n));
    ASSERT_TRUE(opened.store->putSongs(details).ok());
}

struct DamageCase {
    // Becomes the end of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    // A plain function pointer: the lambdas given for it cannot capture anything and get all they
    // need from the path.
    void (*damage)(const std::string& path);
};

class DetailsStoreDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DetailsStoreDamage, IsMovedAsideAndMadeAnewWithANotice) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    // Enough songs to spread over many pages: the ids alone take 600 × 64 = 38,400 bytes. Damage
    // that starts at offset 4096 would find nothing to hit in a file of one page.
    makeDatabase(path, 600);
    GetParam().damage(path);
    // Taken after the damage and before the open, because open moves the file away from this path.
    std::string damaged = detailstest::readFile(path);

    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    EXPECT_NE(opened.notice.find("damaged"), std::string::npos) << opened.notice;
    // The old bytes are kept under the new name, never deleted.
    auto aside = asideFiles(folder.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(joinPath(folder.path(), aside[0]), opened.movedAside);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two binary files.
    EXPECT_TRUE(detailstest::readFile(opened.movedAside) == damaged);
    // The new database works and starts empty.
    EXPECT_TRUE(opened.store->readIds().empty());
    ASSERT_TRUE(opened.store->putSongs({filledDetail(1, 1)}).ok());
    EXPECT_TRUE(opened.store->get(songId(1)));
}

// The last argument names each test after its case. The cases range from a file with nothing of
// SQLite in it to one whose beginning is intact, so looking at the header alone would not find
// them all.
INSTANTIATE_TEST_SUITE_P(
    Files, DetailsStoreDamage,
    ::testing::Values(
        DamageCase{"garbage", [](const std::string& path) { detailstest::writeFile(path, std::string(50'000, '\x5A')); }},
        DamageCase{"truncated_to_garbage",
                   [](const std::string& path) {
                       std::string bytes = detailstest::readFile(path);
                       // The header at the start of the file is lost, and what follows is genuine
                       // database content at the wrong offsets.
                       detailstest::writeFile(path, "not a database" + bytes.substr(bytes.size() / 2));
                   }},
        DamageCase{"cut_in_half",
                   [](const std::string& path) {
                       // The header survives, but half of the file that it describes is gone.
                       ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fs::file_size(path) / 2)), 0);
                   }},
        DamageCase{"pages_overwritten",
                   [](const std::string& path) {
                       std::string bytes = detailstest::readFile(path);
                       // Puts 64 bytes over 64 at each step, so the size stays the same. Starting
                       // at 4096 spares the SQLite header, and the step matches SQLite's usual
                       // page size, so what gets lost is the start of each later page, where that
                       // page's own header lies.
                       for (std::size_t at = 4096; at < bytes.size(); at += 4096) bytes.replace(at, 64, 64, '\xEE');
                       detailstest::writeFile(path, bytes);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetailsStoreOpen, AMissingOrEmptyFileIsANewDatabaseWithoutNotice) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    auto fresh = DetailsStore::open(path);
    ASSERT_TRUE(fresh.store);
    EXPECT_TRUE(fresh.notice.empty());
    fresh.store.reset();
    ASSERT_TRUE(fs::remove(path));
    detailstest::writeFile(path, "");
    auto empty = DetailsStore::open(path);
    ASSERT_TRUE(empty.store);
    EXPECT_TRUE(empty.notice.empty());
    EXPECT_TRUE(asideFiles(folder.path()).empty());
}

TEST(DetailsStoreOpen, ANewerSchemaIsLeftAloneAndReported) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    makeDatabase(path, 3);
    std::string command = "/usr/bin/python3 -c \"import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); "
                          "c.execute('PRAGMA user_version=" + std::to_string(DetailsStore::schemaVersion() + 1) +
                          "'); c.commit()\" '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Read after the version was raised, so the comparison at the end covers what open does and
    // not what the script did.
    std::string before = detailstest::readFile(path);

    auto opened = DetailsStore::open(path);
    EXPECT_FALSE(opened.store);
    EXPECT_NE(opened.notice.find("newer version"), std::string::npos) << opened.notice;
    EXPECT_TRUE(asideFiles(folder.path()).empty());
    EXPECT_TRUE(detailstest::readFile(path) == before);
}

TEST(DetailsStoreOpen, ADatabaseHeldByAnotherProcessIsReportedNotRebuilt) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    makeDatabase(path, 3);
    // Another program holds the write lock until the marker file goes.
    std::string marker = joinPath(folder.path(), "holding");
    detailstest::writeFile(marker, "");
    // With isolation_level=None Python opens no transactions of its own, so BEGIN EXCLUSIVE is the
    // one that holds the lock. The script prints only once it has the lock, and flushes because
    // output to a pipe would otherwise stay in its buffer.
    std::string command =
        "/usr/bin/python3 -c \"import os, sqlite3, sys, time\n"
        "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "c.execute('BEGIN EXCLUSIVE')\n"
        "print('locked', flush=True)\n"
        "while os.path.exists(sys.argv[2]): time.sleep(0.02)\n"
        "c.execute('ROLLBACK')\" '" + path + "' '" + marker + "'";
    FILE* holder = ::popen(command.c_str(), "r");
    ASSERT_TRUE(holder);
    char line[32] = {0};
    // Waits until the lock is really held; without this the open below could come first and
    // succeed. If the script fails before printing, fgets finds the end of the pipe and the test
    // stops here.
    ASSERT_TRUE(std::fgets(line, sizeof line, holder));
    ASSERT_STREQ(line, "locked\n");

    // The lock is held for the whole of this call, since the marker goes only afterwards, so open
    // has to give up by itself.
    auto opened = DetailsStore::open(path);
    ::unlink(marker.c_str());
    // pclose waits for the script to end, so the marker must already be gone or this would never
    // return. Status 0 also says that the rollback went through.
    EXPECT_EQ(::pclose(holder), 0);
    EXPECT_FALSE(opened.store);
    EXPECT_NE(opened.notice.find("another program"), std::string::npos) << opened.notice;
    EXPECT_TRUE(asideFiles(folder.path()).empty());

    // Once the other program lets go, the same file opens with what it held.
    auto later = DetailsStore::open(path);
    ASSERT_TRUE(later.store);
    EXPECT_TRUE(later.store->get(songId(2)));
}

// A database of the first schema, as a build without the tag reader left it:
// one song read with its tags, one filled with nothing, one known only from a
// listen. Bringing it up to date keeps every statistic and marks only the
// song whose file said something as read.
TEST(DetailsStoreOpen, TheFirstSchemaIsBroughtUpToDateWithItsStatistics) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    // Song 0 has a duration and a codec, song 1 is marked filled with every property at its
    // default, and song 2 has only a play. The version is set to 1 just before the commit.
    std::string script =
        "import sqlite3, sys\n"
        "c = sqlite3.connect(sys.argv[1])\n"
        "c.execute('CREATE TABLE songs(id TEXT PRIMARY KEY NOT NULL,"
        " track INTEGER NOT NULL DEFAULT 0, track_total INTEGER NOT NULL DEFAULT 0,"
        " disc INTEGER NOT NULL DEFAULT 0, disc_total INTEGER NOT NULL DEFAULT 0,"
        " year INTEGER NOT NULL DEFAULT 0, genre TEXT NOT NULL DEFAULT \\'\\', album_artist TEXT NOT NULL DEFAULT \\'\\',"
        " duration_ms INTEGER NOT NULL DEFAULT 0, codec TEXT NOT NULL DEFAULT \\'\\', bitrate INTEGER NOT NULL DEFAULT 0,"
        " sample_rate INTEGER NOT NULL DEFAULT 0, channels INTEGER NOT NULL DEFAULT 0,"
        " added INTEGER NOT NULL DEFAULT 0, filled INTEGER NOT NULL DEFAULT 0,"
        " plays INTEGER NOT NULL DEFAULT 0, last_played INTEGER NOT NULL DEFAULT 0, skips INTEGER NOT NULL DEFAULT 0"
        ") WITHOUT ROWID')\n"
        "c.execute('INSERT INTO songs(id, duration_ms, codec, added, filled, plays, last_played, skips)"
        " VALUES(?, 61500, \\'MP3\\', 10, 1, 4, 400, 1)', (sys.argv[2],))\n"
        "c.execute('INSERT INTO songs(id, added, filled, plays, last_played, skips) VALUES(?, 20, 1, 7, 700, 2)',"
        " (sys.argv[3],))\n"
        "c.execute('INSERT INTO songs(id, plays, last_played) VALUES(?, 1, 100)', (sys.argv[4],))\n"
        "c.execute('PRAGMA user_version=1')\n"
        "c.commit()\n";
    std::string scriptPath = joinPath(folder.path(), "first-schema.py");
    detailstest::writeFile(scriptPath, script);
    // The ids are passed in the order the script inserts them, as arguments 2 to 4. Being
    // hexadecimal digits only, they need no quotes.
    std::string command = "/usr/bin/python3 '" + scriptPath + "' '" + path + "' " + songId(0) + " " + songId(1) + " " +
                          songId(2);
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    EXPECT_TRUE(opened.notice.empty()) << opened.notice;
    EXPECT_TRUE(asideFiles(folder.path()).empty());
    // Songs 0 and 1 both came with filled = 1, so that mark alone does not make a song count as
    // read.
    EXPECT_EQ(opened.store->readIds(), (std::unordered_set<std::string>{songId(0)}));
    auto songs = opened.store->get({songId(0), songId(1), songId(2)});
    ASSERT_EQ(songs.size(), 3u);
    EXPECT_EQ(songs[0].song.codec, "MP3");
    EXPECT_TRUE(songs[0].tagsRead);
    EXPECT_FALSE(songs[1].tagsRead);
    EXPECT_FALSE(songs[2].filled);
    EXPECT_EQ((std::vector<int>{songs[0].plays, songs[1].plays, songs[2].plays}), (std::vector<int>{4, 7, 1}));
    EXPECT_EQ((std::vector<std::int64_t>{songs[0].lastPlayed, songs[1].lastPlayed, songs[2].lastPlayed}),
              (std::vector<std::int64_t>{400, 700, 100}));
    EXPECT_EQ(songs[1].skips, 2);
    EXPECT_EQ(songs[1].added, 20);
    opened.store.reset();

    std::string version;
    FILE* asked = ::popen(("/usr/bin/python3 -c \"import sqlite3, sys; print(sqlite3.connect(sys.argv[1])"
                           ".execute('PRAGMA user_version').fetchone()[0])\" '" + path + "'").c_str(), "r");
    ASSERT_TRUE(asked);
    char line[16] = {0};
    // fgets keeps the newline that Python prints, which is why the expected text ends in one.
    if (std::fgets(line, sizeof line, asked)) version = line;
    ::pclose(asked);
    EXPECT_EQ(version, std::to_string(DetailsStore::schemaVersion()) + "\n");
}

// A database from before source paths were kept (this build's, with the
// column taken out again): it gains the column, empty for every song, and
// keeps its statistics and what was read.
TEST(DetailsStoreOpen, ADatabaseWithoutSourcePathsGainsThemKeepingItsStatistics) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    {
        auto opened = DetailsStore::open(path);
        ASSERT_TRUE(opened.store);
        ASSERT_TRUE(opened.store->putSongs({filledDetail(0, 10), filledDetail(1, 20)}).ok());
        ASSERT_TRUE(opened.store->recordListen(songId(0), Listen::played, 400).ok());
        ASSERT_TRUE(opened.store->recordListen(songId(1), Listen::skipped, 500).ok());
    }
    // Takes the version just below the current one as the last without source_path, so a further
    // schema step means changing this number.
    std::string earlier = std::to_string(DetailsStore::schemaVersion() - 1);
    std::string command = "/usr/bin/python3 -c \"import sqlite3, sys; c = sqlite3.connect(sys.argv[1]);"
                          " c.execute('ALTER TABLE songs DROP COLUMN source_path');"
                          " c.execute('PRAGMA user_version=" + earlier + "'); c.commit()\" '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    EXPECT_TRUE(opened.notice.empty()) << opened.notice;
    EXPECT_TRUE(asideFiles(folder.path()).empty());
    auto songs = opened.store->get({songId(0), songId(1)});
    ASSERT_EQ(songs.size(), 2u);
    SongDetail first = filledDetail(0, 10);
    first.plays = 1;
    first.lastPlayed = 400;
    // A skip at 500 raises only the skips: the last played time stays at its default.
    SongDetail second = filledDetail(1, 20);
    second.skips = 1;
    EXPECT_EQ(songs[0], first);
    EXPECT_EQ(songs[1], second);
    EXPECT_EQ(opened.store->readIds(), (std::unordered_set<std::string>{songId(0), songId(1)}));
}

}  // namespace
}  // namespace orvina

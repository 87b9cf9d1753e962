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
    return detail;
}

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

    // A listen to a song not read yet makes a row that is not filled.
    ASSERT_TRUE(store.recordListen(songId(5), Listen::skipped, 8000).ok());
    EXPECT_EQ(store.filledIds(), (std::unordered_set<std::string>{songId(0), songId(1)}));

    std::vector<SongDetail> many = store.get({songId(1), songId(9), songId(0)});
    ASSERT_EQ(many.size(), 2u);
    EXPECT_EQ(many[0].id, songId(1));
    EXPECT_EQ(many[1].id, songId(0));

    ASSERT_TRUE(store.remove({songId(0), songId(5)}).ok());
    EXPECT_FALSE(store.get(songId(0)));
    EXPECT_FALSE(store.get(songId(5)));
    EXPECT_TRUE(store.get(songId(1)));
}

TEST(DetailsStore, KeepsWhatItStoredAcrossReopening) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    {
        auto opened = DetailsStore::open(path);
        ASSERT_TRUE(opened.store);
        ASSERT_TRUE(opened.store->putSongs({filledDetail(3, 42)}).ok());
    }
    auto again = DetailsStore::open(path);
    ASSERT_TRUE(again.store);
    EXPECT_TRUE(again.notice.empty());
    EXPECT_EQ(again.store->get(songId(3)), filledDetail(3, 42));
}

// A database of a few hundred songs, closed, for the damage cases.
void makeDatabase(const std::string& path, int songs) {
    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    std::vector<SongDetail> details;
    for (int n = 0; n < songs; ++n) details.push_back(filledDetail(n, n));
    ASSERT_TRUE(opened.store->putSongs(details).ok());
}

struct DamageCase {
    const char* name;
    void (*damage)(const std::string& path);
};

class DetailsStoreDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DetailsStoreDamage, IsMovedAsideAndMadeAnewWithANotice) {
    TemporaryFolder folder;
    std::string path = joinPath(folder.path(), detailsFileName);
    makeDatabase(path, 600);
    GetParam().damage(path);
    std::string damaged = detailstest::readFile(path);

    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    EXPECT_NE(opened.notice.find("damaged"), std::string::npos) << opened.notice;
    // The old bytes are kept under the new name, never deleted.
    auto aside = asideFiles(folder.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(joinPath(folder.path(), aside[0]), opened.movedAside);
    EXPECT_TRUE(detailstest::readFile(opened.movedAside) == damaged);
    // The new database works and starts empty.
    EXPECT_TRUE(opened.store->filledIds().empty());
    ASSERT_TRUE(opened.store->putSongs({filledDetail(1, 1)}).ok());
    EXPECT_TRUE(opened.store->get(songId(1)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DetailsStoreDamage,
    ::testing::Values(
        DamageCase{"garbage", [](const std::string& path) { detailstest::writeFile(path, std::string(50'000, '\x5A')); }},
        DamageCase{"truncated_to_garbage",
                   [](const std::string& path) {
                       std::string bytes = detailstest::readFile(path);
                       detailstest::writeFile(path, "not a database" + bytes.substr(bytes.size() / 2));
                   }},
        DamageCase{"cut_in_half",
                   [](const std::string& path) {
                       ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(fs::file_size(path) / 2)), 0);
                   }},
        DamageCase{"pages_overwritten",
                   [](const std::string& path) {
                       std::string bytes = detailstest::readFile(path);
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
    ASSERT_TRUE(std::fgets(line, sizeof line, holder));
    ASSERT_STREQ(line, "locked\n");

    auto opened = DetailsStore::open(path);
    ::unlink(marker.c_str());
    EXPECT_EQ(::pclose(holder), 0);
    EXPECT_FALSE(opened.store);
    EXPECT_NE(opened.notice.find("another program"), std::string::npos) << opened.notice;
    EXPECT_TRUE(asideFiles(folder.path()).empty());

    // Once the other program lets go, the same file opens with what it held.
    auto later = DetailsStore::open(path);
    ASSERT_TRUE(later.store);
    EXPECT_TRUE(later.store->get(songId(2)));
}

}  // namespace
}  // namespace orvina

// Listening statistics that survive: each way details.sqlite and its
// write-ahead log can be damaged is noticed, set aside and answered with the
// most that can be kept (the database itself, or the newest good backup),
// and the listener is told which; the daily backups keep the newest three.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/file_util.h"
#include "host/details/details_backup.h"
#include "host/details/details_store.h"
#include "tests/unit/host/details/details_test_support.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using detailstest::readFile;
using detailstest::songId;
using detailstest::TemporaryFolder;
using detailstest::writeFile;

constexpr int songs = 50;
// Milliseconds: 24 × 60 × 60 × 1000. Adding a multiple of it to firstDay gives the same time on a
// later day.
constexpr std::int64_t day = 86'400'000;
constexpr std::int64_t firstDay = 1'700'000'000'000;

// A directory is listed in no fixed order, so the names are sorted; callers rely on that when they
// look at the first one. Subfolders are not entered.
std::vector<std::string> namesWith(const std::string& folder, const std::string& part) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.find(part) != std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A song with no record gives -1, which keeps "never stored" apart from a record with 0 plays.
int playsOf(DetailsStore& store, int n) {
    auto detail = store.get(songId(n));
    return detail ? detail->plays : -1;
}

// 50 songs played once each, in the file and in a backup; then song 0
// played again, which only the log holds; then the files as a crash would
// leave them, the database never closed.
class DetailsDamage : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Initialised from folder, so it must stay declared after it.
    std::string path = joinPath(folder.path(), detailsFileName);

    void SetUp() override {
        auto opened = DetailsStore::open(path);
        ASSERT_TRUE(opened.store);
        DetailsStore& store = *opened.store;
        for (int n = 0; n < songs; ++n) ASSERT_TRUE(store.recordListen(songId(n), Listen::played, 1000).ok());
        // The order here decides what each file holds. The checkpoint moves the 50 listens from
        // the log into the database, the backup then copies that state, and only afterwards is
        // song 0 played again. Database and backup therefore say 1 play for song 0, and the log is
        // needed to reach 2.
        ASSERT_TRUE(store.checkpoint().ok());
        ASSERT_TRUE(store.backUpIfDue(firstDay).ok());
        ASSERT_TRUE(store.recordListen(songId(0), Listen::played, 2000).ok());
        // Copied while the store is still open, because SQLite folds the log into the database and
        // removes it when the last connection closes. The copies are renamed into place after the
        // close, which brings the unmerged log back.
        for (const char* suffix : {"", "-wal", "-shm"}) fs::copy_file(path + suffix, path + ".crash" + suffix);
        opened.store.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) fs::rename(path + ".crash" + suffix, path + suffix);
        // A write-ahead log starts with a 32-byte header, so only a larger file holds any written
        // pages.
        ASSERT_GT(fs::file_size(path + "-wal"), 32u) << "the log holds the last listen";
    }
};

TEST_F(DetailsDamage, EachDamageIsToldAndKeepsTheMostItCan) {
    // Replaces count bytes from position at with the same number of junk bytes, so the file keeps
    // its size and only its content is wrong.
    auto overwrite = [this](const std::string& suffix, std::size_t at, std::size_t count) {
        std::string bytes = readFile(path + suffix);
        bytes.replace(at, count, count, '\x13');
        writeFile(path + suffix, bytes);
    };
    // Only "everything" gives song 0 its second play. The file and the backup both give 1, so
    // those two are told apart by the notice, which must carry the backup's date when the backup
    // was used.
    enum class Kept { everything, theFile, theBackup };
    struct Case {
        const char* name;
        std::function<void()> damage;
        Kept kept;
        const char* told;  // part of the notice; empty for none
        const char* asideSuffix;  // what was set aside, as the name's end
    };
    // The log cut by 100 bytes loses the end of its last frame, so SQLite drops that write as
    // unfinished: song 0 falls back to 1 play without a notice. The shared memory is only an index
    // of the log and can be built again from it, so overwriting it costs nothing.
    const std::vector<Case> cases = {
        {"nothing damaged", [] {}, Kept::everything, "", ""},
        {"the log cut short in its last write",
         [&] { ASSERT_EQ(::truncate((path + "-wal").c_str(), static_cast<off_t>(fs::file_size(path + "-wal") - 100)), 0); },
         Kept::theFile, "", ""},
        {"the shared memory overwritten", [&] { writeFile(path + "-shm", std::string(32768, '\x13')); },
         Kept::everything, "", ""},
        {"the log's header damaged", [&] { overwrite("-wal", 0, 32); }, Kept::theFile, "latest changes", "-wal"},
        {"the database emptied", [&] { writeFile(path, ""); }, Kept::theBackup, "backup of", ""},
        {"the database deleted, its log left", [&] { fs::remove(path); }, Kept::theBackup, "backup of", "-wal"},
        {"the database overwritten", [&] { writeFile(path, std::string(20000, '\x5A')); }, Kept::theBackup,
         "backup of", ""},
        {"the database's pages overwritten after its first", [&] { overwrite("", 4096, fs::file_size(path) - 4096); },
         Kept::theBackup, "backup of", ""},
    };
    // A pristine set of the three files, kept in a subfolder so that every case can start from the
    // same crash whatever the previous case did to them.
    const std::string crashed = folder.file("crashed");
    fs::create_directories(crashed);
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::copy_file(path + suffix, crashed + "/" + detailsFileName + suffix);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Files set aside by the previous case would otherwise be counted as this one's.
        for (const auto& name : namesWith(folder.path(), ".broken-")) fs::remove(folder.file(name));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            // copy_file fails when its target exists, so the old file goes first; removing one
            // that is already gone is no error.
            fs::remove(path + suffix);
            fs::copy_file(crashed + "/" + detailsFileName + suffix, path + suffix);
        }
        c.damage();
        auto opened = DetailsStore::open(path);
        ASSERT_TRUE(opened.store);
        // Tests the first character: an empty text means that no notice and no file set aside are
        // expected.
        if (*c.told) {
            EXPECT_NE(opened.notice.find(c.told), std::string::npos) << opened.notice;
            auto aside = namesWith(folder.path(), ".broken-");
            ASSERT_FALSE(aside.empty());
            // An empty suffix matches any name, so only the cases with "-wal" check which file was
            // set aside.
            EXPECT_TRUE(aside[0].ends_with(c.asideSuffix)) << aside[0];
            EXPECT_NE(opened.notice.find(aside[0]), std::string::npos) << opened.notice;
        } else {
            EXPECT_EQ(opened.notice, "");
            EXPECT_TRUE(namesWith(folder.path(), ".broken-").empty());
        }
        if (c.kept == Kept::theBackup) {
            EXPECT_NE(opened.notice.find(listDetailsBackups(path)[0].date), std::string::npos) << opened.notice;
        }
        EXPECT_EQ(playsOf(*opened.store, 0), c.kept == Kept::everything ? 2 : 1);
        EXPECT_EQ(playsOf(*opened.store, songs - 1), 1);
    }
}

TEST_F(DetailsDamage, ADamagedNewestBackupIsPassedOverForAnOlderOne) {
    // The date in the name makes this junk file the newest backup, ahead of the good one from
    // SetUp. With the database ruined as well, the play count can only come from the older backup,
    // and the notice must not name the one passed over.
    writeFile(path + ".backup-20991231", std::string(9000, '\x5A'));
    writeFile(path, std::string(9000, '\x5A'));
    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    EXPECT_EQ(playsOf(*opened.store, songs - 1), 1);
    EXPECT_EQ(opened.notice.find("2099"), std::string::npos) << opened.notice;
}

TEST_F(DetailsDamage, WithoutABackupTheStatisticsStartAgainAndTheListenerIsTold) {
    for (const auto& backup : listDetailsBackups(path)) fs::remove(backup.path);
    writeFile(path, "");
    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    EXPECT_NE(opened.notice.find("Play counts start again"), std::string::npos) << opened.notice;
    // No record at all, rather than one with 0 plays.
    EXPECT_EQ(playsOf(*opened.store, 0), -1);
}

TEST(DetailsBackups, OneADayAndTheNewestThreeKept) {
    TemporaryFolder folder;
    const std::string path = joinPath(folder.path(), detailsFileName);
    auto opened = DetailsStore::open(path);
    ASSERT_TRUE(opened.store);
    ASSERT_TRUE(opened.store->recordListen(songId(1), Listen::played, 1).ok());
    // Written after the open, so this store leaves it alone; the next open clears it away.
    writeFile(path + ".backup-20000101.partial", "cut short by a crash");
    // Five days with two calls each: the second call, one second later, must succeed without
    // adding a backup. Of the five days only the last three remain.
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(opened.store->backUpIfDue(firstDay + n * day).ok());
        ASSERT_TRUE(opened.store->backUpIfDue(firstDay + n * day + 1000).ok());
    }
    auto backups = listDetailsBackups(path);
    ASSERT_EQ(backups.size(), keptBackups);
    // The names differ only in their dates, so comparing them as text shows that the newest is
    // listed first.
    EXPECT_GT(backups[0].path, backups[1].path);
    EXPECT_EQ(namesWith(folder.path(), ".partial").size(), 1u);  // removed at the next open
    opened.store.reset();
    auto again = DetailsStore::open(path);
    EXPECT_TRUE(namesWith(folder.path(), ".partial").empty());
    // Each backup stands alone, without a log beside it.
    EXPECT_TRUE(namesWith(folder.path(), ".backup-").size() == keptBackups);
}

}  // namespace
}  // namespace orvina

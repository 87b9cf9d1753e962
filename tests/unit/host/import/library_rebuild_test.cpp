// The library opened whatever its index looks like: each way library.json
// can be damaged sets it aside, whole, and rebuilds the list from the stored
// files and the journal, oldest file first, with the songs the journal does
// not describe marked to have their tags read again. Only a folder that
// cannot be used is an error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/import/library_rebuild.h"
#include "host/library/library_index.h"
#include "host/library/library_journal.h"
#include "tests/support/test_files.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

const std::string oldest(64, 'a'), middle(64, 'b'), newest(64, 'c');
const std::string pngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0');

std::vector<std::string> brokenEntries(const std::string& root, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : folderEntries(root))
        if (entry.rfind(name + ".broken-", 0) == 0) found.push_back(entry);
    return found;
}

class LibraryRebuildTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::string root = folder.file("Orvina Music");

    // Three stored songs written a second apart, the middle one with a cover
    // and a record in the journal of an import the damaged index never got.
    void SetUp() override {
        fs::create_directories(root);
        int second = 0;
        for (const auto& [id, ext] : std::vector<std::pair<std::string, std::string>>{
                 {oldest, ".mp3"}, {middle, ".flac"}, {newest, ".ogg"}}) {
            const std::string path = root + "/" + id + ext;
            writeFile(path, "audio of " + id.substr(0, 1));
            timespec times[2] = {{1'700'000'000 + second, 0}, {1'700'000'000 + second, 0}};
            ++second;
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        writeFile(root + "/" + middle + ".cover", pngBytes);
        writeJournal();
        // Not an audio file's name: never listed.
        writeFile(root + "/notes.txt", "x");
    }

    // The journal of an import that the damaged index never got: the middle song's record.
    void writeJournal() {
        LibraryJournal journal;
        ASSERT_TRUE(journal
                        .append(root, "some index long gone",
                                {JournalRecord{JournalRecord::Kind::add,
                                               Track{middle, "From The Journal", "Artist", "Album", ".flac", ""},
                                               {}}})
                        .ok());
    }

    void expectRebuilt(const std::string& mode) {
        auto opened = openLibraryOrRebuild(root);
        ASSERT_TRUE(opened.ok()) << mode << ": " << opened.error().message;
        ASSERT_TRUE(opened.value().rebuild) << mode;
        const LibraryRebuild& rebuild = *opened.value().rebuild;
        std::vector<Track> expected = {
            {oldest, oldest, "", "", ".mp3", ""},
            {middle, "From The Journal", "Artist", "Album", ".flac", "image/png"},
            {newest, newest, "", "", ".ogg", ""},
        };
        EXPECT_EQ(libraryTracks(*opened.value().folder), expected) << mode;
        EXPECT_EQ(rebuild.tagsUnread, (std::vector<std::string>{oldest, newest})) << mode;
        EXPECT_EQ(rebuild.songs, 3u) << mode;
        EXPECT_FALSE(rebuild.cause.empty()) << mode;
        // The new index is in its own format; the journal's records are in it.
        EXPECT_EQ(readFile(root + "/library.json"), encodeLibraryIndex(expected)) << mode;
        EXPECT_FALSE(fs::exists(root + "/" + journalFileName)) << mode;
        EXPECT_NE(rebuild.notice().find("3 songs"), std::string::npos) << rebuild.notice();
        // And the next start opens it as any other.
        auto again = openLibraryOrRebuild(root);
        ASSERT_TRUE(again.ok()) << mode;
        EXPECT_FALSE(again.value().rebuild) << mode;
    }
};

TEST_F(LibraryRebuildTest, EveryDamagedIndexIsSetAsideAndTheListRebuilt) {
    const std::string index = root + "/library.json";
    auto write = [&](std::string bytes) { return [&, bytes] { writeFile(index, bytes); }; };
    const std::string whole = encodeLibraryIndex({{oldest, "Song", "", "", ".mp3", ""}});
    struct Case {
        const char* name;
        std::function<void()> damage;
        bool keepsItsBytes;  // a regular file, set aside as it was
    };
    const std::vector<Case> cases = {
        {"random bytes", write(std::string("\x00\xff\x13 not json at all", 20)), true},
        {"cut short", write(whole.substr(0, whole.size() / 2)), true},
        {"emptied", write(""), true},
        {"an object, not a list", write("{\"id\": \"a\"}"), true},
        {"a list of numbers", write("[1, 2, 3]"), true},
        {"nested too deep", write(std::string(1000, '[') + std::string(1000, ']')), true},
        {"a folder in its place", [&] { fs::create_directories(index + "/inside"); }, false},
        {"a FIFO in its place", [&] { ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0); }, false},
        {"a link to a device", [&] { fs::create_symlink("/dev/zero", index); }, false},
        {"larger than the index may be",
         [&] {
             writeFile(index, "[");
             fs::resize_file(index, libraryIndexByteLimit + 1);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same folder: the index damaged, the journal back.
        for (const auto& entry : brokenEntries(root, "library.json")) fs::remove_all(root + "/" + entry);
        fs::remove_all(index);
        writeJournal();
        c.damage();
        std::optional<std::string> before;
        if (c.keepsItsBytes && fs::file_size(index) < 1'000'000) before = readFile(index);
        expectRebuilt(c.name);
        auto aside = brokenEntries(root, "library.json");
        ASSERT_EQ(aside.size(), 1u);
        if (before) {
            EXPECT_EQ(readFile(root + "/" + aside[0]), *before);
        }
    }
}

TEST_F(LibraryRebuildTest, AJournalThatCannotBeReadIsSetAsideAndAGoodIndexKept) {
    const std::vector<Track> listed = {{oldest, "Listed", "A", "B", ".mp3", ""}};
    writeFile(root + "/library.json", encodeLibraryIndex(listed));
    fs::remove(root + "/" + journalFileName);
    fs::create_directories(root + "/" + journalFileName + "/inside");
    auto opened = openLibraryOrRebuild(root);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    ASSERT_TRUE(opened.value().rebuild);
    EXPECT_TRUE(opened.value().rebuild->onlyJournal);
    EXPECT_EQ(libraryTracks(*opened.value().folder), listed);
    EXPECT_EQ(brokenEntries(root, journalFileName).size(), 1u);
    EXPECT_TRUE(brokenEntries(root, "library.json").empty());
}

TEST_F(LibraryRebuildTest, ARemovalInTheJournalIsKept) {
    writeFile(root + "/library.json", "garbage");
    LibraryJournal journal;
    ASSERT_TRUE(journal.append(root, "", {JournalRecord{JournalRecord::Kind::remove, {}, newest}}).ok());
    auto opened = openLibraryOrRebuild(root);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    auto tracks = libraryTracks(*opened.value().folder);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].ID, oldest);
    EXPECT_EQ(tracks[1].ID, middle);
    EXPECT_FALSE(fs::exists(root + "/" + newest + ".ogg"));
}

TEST_F(LibraryRebuildTest, OnlyAFolderThatCannotBeUsedStopsTheStart) {
    writeFile(folder.file("a file"), "x");
    auto inFile = openLibraryOrRebuild(folder.file("a file/Orvina Music"));
    EXPECT_FALSE(inFile.ok());
    auto isFile = openLibraryOrRebuild(folder.file("a file"));
    EXPECT_FALSE(isFile.ok());
    // An intact library opens as it is, with nothing rebuilt.
    writeFile(root + "/library.json", "[]");
    fs::remove(root + "/" + journalFileName);
    auto intact = openLibraryOrRebuild(root);
    ASSERT_TRUE(intact.ok());
    EXPECT_FALSE(intact.value().rebuild);
    EXPECT_TRUE(libraryTracks(*intact.value().folder).empty());
}

}  // namespace
}  // namespace orvina

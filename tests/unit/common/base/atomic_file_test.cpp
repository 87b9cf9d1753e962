// The one way files are replaced: whole, private, through a hidden temporary
// file in the same folder that never outlives the call.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/atomic_file.h"
#include "tests/support/test_files.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using testing::folderEntries;
using testing::TemporaryFolder;
using testing::writeFile;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(AtomicFile, ReplacesAFileWholeWithOwnerOnlyModeAndNoTemporaryLeft) {
    TemporaryFolder folder;
    const std::string path = folder.file("index.json");
    writeFile(path, std::string(5000, 'o'));
    ::chmod(path.c_str(), 0644);
    for (const std::string& bytes : std::vector<std::string>{"new", "", std::string(200000, 'n')}) {
        ASSERT_TRUE(replaceFileAtomically(path, bytes, ".library-").ok());
        EXPECT_TRUE(readFile(path) == bytes) << bytes.size() << " bytes";
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"index.json"});
    }
}

TEST(AtomicFile, TheTemporaryFileIsHiddenBesideTheTargetUntilMovedIntoPlace) {
    TemporaryFolder folder;
    auto file = AtomicFile::create(folder.path(), ".artwork-");
    ASSERT_TRUE(file.ok()) << file.error().message;
    const std::string temporary = file.value().temporaryPath();
    EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(folder.path()));
    EXPECT_EQ(fs::path(temporary).filename().string().rfind(".artwork-", 0), 0u) << temporary;
    EXPECT_EQ(modeOf(temporary), 0600u);

    ASSERT_EQ(::write(file.value().fd(), "abc", 3), 3);
    ASSERT_TRUE(file.value().moveTo(folder.file("cover")).ok());
    EXPECT_EQ(readFile(folder.file("cover")), "abc");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(AtomicFile, AFileNeverMovedIntoPlaceIsRemovedOnceByItsLastOwner) {
    TemporaryFolder folder;
    std::string temporary;
    {
        auto file = AtomicFile::create(folder.path(), ".import-");
        ASSERT_TRUE(file.ok());
        AtomicFile moved = std::move(file.value());
        temporary = moved.temporaryPath();
        EXPECT_TRUE(file.value().temporaryPath().empty());
        EXPECT_TRUE(fs::exists(temporary));
        ASSERT_TRUE(moved.finish().ok());
        EXPECT_EQ(moved.fd(), -1);
    }
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(AtomicFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    TemporaryFolder folder;
    // No folder to create the temporary file in.
    auto missing = replaceFileAtomically(folder.file("gone/index.json"), "x", ".library-");
    ASSERT_FALSE(missing.ok());
    EXPECT_FALSE(fs::exists(folder.file("gone")));

    // rename cannot replace a non-empty folder, so the last step fails.
    fs::create_directories(folder.file("index.json/keep"));
    auto blocked = replaceFileAtomically(folder.file("index.json"), "x", ".library-");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error().message.find("rename"), std::string::npos) << blocked.error().message;
    EXPECT_TRUE(fs::is_directory(folder.file("index.json/keep")));
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"index.json"});
}

}  // namespace
}  // namespace orvina

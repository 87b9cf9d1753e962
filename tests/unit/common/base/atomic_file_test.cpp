// The one way files are replaced: whole, private, through a hidden temporary
// file in the same folder that never outlives the call.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The mask keeps the permission, set-id and sticky bits and drops the file type. A missing file
// gives 0, so a check for 0600 fails on it too.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(AtomicFile, ReplacesAFileWholeWithOwnerOnlyModeAndNoTemporaryLeft) {
    TemporaryFolder folder;
    const std::string path = folder.file("index.json");
    writeFile(path, std::string(5000, 'o'));
    ::chmod(path.c_str(), 0644);
    // "new" is shorter than the 5000 bytes it replaces, so any tail of the old content would show.
    // The file starts as 0644, so 0600 afterwards proves the old mode is not carried over.
    for (const std::string& bytes : std::vector<std::string>{"new", "", std::string(200000, 'n')}) {
        ASSERT_TRUE(replaceFileAtomically(path, bytes, ".library-").ok());
        // Compared inside EXPECT_TRUE so that a failure does not print 200,000 bytes.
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
    // Checked before anything is written, so the content is private from its first byte.
    EXPECT_EQ(modeOf(temporary), 0600u);

    ASSERT_EQ(::write(file.value().fd(), "abc", 3), 3);
    // Moved without calling finish() first; the clean-up test below covers the path that calls it.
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
        // Ownership passes to `moved`, which is destroyed before `file`. The emptied path checked
        // below shows that `file` no longer names the temporary.
        AtomicFile moved = std::move(file.value());
        temporary = moved.temporaryPath();
        EXPECT_TRUE(file.value().temporaryPath().empty());
        EXPECT_TRUE(fs::exists(temporary));
        // finish() closes the descriptor but does not put the file in place, so the end of this
        // scope must still remove it.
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
    // The missing parent folder must not be created on the way.
    EXPECT_FALSE(fs::exists(folder.file("gone")));

    // rename cannot replace a non-empty folder, so the last step fails.
    fs::create_directories(folder.file("index.json/keep"));
    auto blocked = replaceFileAtomically(folder.file("index.json"), "x", ".library-");
    ASSERT_FALSE(blocked.ok());
    // The message names the failing step, which shows that the temporary file had been made before
    // the failure. The listing below then proves it was removed.
    EXPECT_NE(blocked.error().message.find("rename"), std::string::npos) << blocked.error().message;
    EXPECT_TRUE(fs::is_directory(folder.file("index.json/keep")));
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"index.json"});
}

// The start's clean-up deletes what a crash left and nothing a writer still
// holds, whether in this process or in another, and whether its bytes are
// still being written or already closed and waiting for their rename.
TEST(AtomicFile, TheCleanUpLeavesAWrittenTemporaryAloneAndRemovesAnAbandonedOne) {
    TemporaryFolder folder;
    FileDescriptor folderFd(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(folderFd.get(), 0);
    // The clean-up takes a name relative to the folder's descriptor, while temporaryPath() gives
    // the full path.
    auto name = [](const std::string& path) { return fs::path(path).filename().string(); };
    {
        auto writing = AtomicFile::create(folder.path(), ".import-");
        ASSERT_TRUE(writing.ok());
        const std::string temporary = writing.value().temporaryPath();
        EXPECT_FALSE(removeAbandonedTemporary(folderFd.get(), name(temporary).c_str()));
        ASSERT_TRUE(writing.value().finish().ok());
        // The descriptor is closed by now, yet the file still counts as held until it is moved.
        EXPECT_FALSE(removeAbandonedTemporary(folderFd.get(), name(temporary).c_str()));
        EXPECT_TRUE(fs::exists(temporary));
        ASSERT_TRUE(writing.value().moveTo(folder.file("song.mp3")).ok());
    }

    // A writer killed in the middle of its file.
    int report[2];
    // The child reports its temporary's path through this pipe. The parent's read blocks until
    // then, so the checks start only once the file exists.
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    if (child == 0) {
        auto file = AtomicFile::create(folder.path(), ".artwork-");
        // If creation fails, a lone newline is sent, which the parent's check for more than one
        // byte catches.
        std::string path = file.ok() ? file.value().temporaryPath() + "\n" : "\n";
        (void)::write(report[1], path.data(), path.size());
        ::pause();
        ::_exit(0);
    }
    ::close(report[1]);
    char buffer[4096];
    ssize_t got = ::read(report[0], buffer, sizeof buffer);
    ::close(report[0]);
    ASSERT_GT(got, 1);
    // Drops the newline that ends the report.
    const std::string left(buffer, static_cast<std::size_t>(got) - 1);
    EXPECT_FALSE(removeAbandonedTemporary(folderFd.get(), name(left).c_str())) << "its writer is alive";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL runs no destructors, so the file stays behind. Waiting for the child first makes
    // sure that its descriptors are closed, and any lock held through them gone, before this call.
    EXPECT_TRUE(removeAbandonedTemporary(folderFd.get(), name(left).c_str()));
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"song.mp3"});

    // A link under a temporary's name goes, its target stays.
    ASSERT_EQ(::symlink(folder.file("song.mp3").c_str(), folder.file(".library-link").c_str()), 0);
    EXPECT_TRUE(removeAbandonedTemporary(folderFd.get(), ".library-link"));
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"song.mp3"});
}

}  // namespace
}  // namespace orvina

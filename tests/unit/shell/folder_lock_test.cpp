// The library folder's lock: one owner whatever the spelling of the folder's
// path, across processes and network namespaces, until the owner goes.
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/folder_lock.h"
#include "tests/support/test_files.h"

namespace orvina::shell {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;

// Whether another process, in a network namespace of its own when `isolated`,
// finds the folder owned by someone else: 1 yes, 0 no, 2 no namespace to be had.
int claimInAnotherProcess(const std::string& folder, bool isolated) {
    // The child makes a claim of its own through claimFolder and reports only through its exit
    // status.
    pid_t child = ::fork();
    if (child == 0) {
        // _exit skips destructors and exit handlers, so the child's copy of the caller's
        // TemporaryFolder does not clean up the folder the parent still uses.
        if (isolated && ::unshare(CLONE_NEWNET) != 0) ::_exit(2);
        auto claim = claimFolder(folder);
        ::_exit(claim.ok() && !claim.value().owned() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which matches none of the expected answers.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FolderLock, EverySpellingOfTheFolderFindsItOwned) {
    TemporaryFolder home;
    const std::string config = home.file("config");
    const std::string library = config + "/Orvina Music";
    fs::create_directories(config);
    fs::create_directory_symlink(config, home.file("linked-config"));
    // The library does not exist yet, so this link dangles until the first claim makes its target.
    fs::create_directory_symlink(library, home.file("linked-library"));

    // The first start makes the folder it locks.
    auto first = claimFolder(library);
    ASSERT_TRUE(first.ok()) << first.error().message;
    // `first` has to live to the end of the test, since the claims below must find its lock held.
    ASSERT_TRUE(first.value().owned());
    EXPECT_TRUE(fs::is_regular_file(library + "/" + folderLockFileName));

    const std::vector<std::string> spellings = {
        library,
        library + "/",
        home.file("config//Orvina Music"),
        home.file("config/./Orvina Music/"),
        home.file("config/../config/Orvina Music"),
        home.file("linked-config/Orvina Music"),
        home.file("linked-library"),
    };
    for (const auto& spelling : spellings) {
        auto again = claimFolder(spelling);
        ASSERT_TRUE(again.ok()) << spelling << ": " << again.error().message;
        // This claim comes from the owning process itself; a lock kept per process, such as an
        // fcntl record lock, would be granted again here.
        EXPECT_FALSE(again.value().owned()) << spelling;
        EXPECT_EQ(again.value().realFolder, first.value().realFolder) << spelling;
        EXPECT_EQ(claimInAnotherProcess(spelling, false), 1) << spelling;
    }
}

// Abstract Unix sockets are separate in each network namespace, so a lock built on one would go
// unnoticed here.
TEST(FolderLock, AnotherNetworkNamespaceFindsItOwned) {
    TemporaryFolder home;
    auto first = claimFolder(home.file("library"));
    ASSERT_TRUE(first.ok() && first.value().owned());
    int found = claimInAnotherProcess(home.file("library"), true);
    // Making a namespace normally needs privileges, so a refusal skips the test instead of failing
    // it.
    if (found == 2) GTEST_SKIP() << "no network namespace can be made here";
    EXPECT_EQ(found, 1);
}

TEST(FolderLock, TheLockEndsWithItsOwner) {
    TemporaryFolder home;
    const std::string library = home.file("library");
    {
        // The inner block ends the owner's life before the next claims.
        auto first = claimFolder(library);
        ASSERT_TRUE(first.ok() && first.value().owned());
        EXPECT_EQ(claimInAnotherProcess(library, false), 1);
    }
    EXPECT_EQ(claimInAnotherProcess(library, false), 0);
    // The child that just claimed the folder has been waited for, so its claim is gone too.
    auto next = claimFolder(library);
    ASSERT_TRUE(next.ok());
    EXPECT_TRUE(next.value().owned());
}

TEST(FolderLock, AFolderThatCannotBeMadeIsAnError) {
    TemporaryFolder home;
    // A regular file as parent stops the folder being made even for root, which a permission bit
    // would not.
    testing::writeFile(home.file("file"), "x");
    auto claim = claimFolder(home.file("file/library"));
    EXPECT_FALSE(claim.ok());
}

}  // namespace
}  // namespace orvina::shell

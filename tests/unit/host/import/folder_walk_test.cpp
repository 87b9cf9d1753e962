// The walk of a chosen folder: what it hands on and in which order, what it
// leaves out (hidden entries, links, other file types), what it reports as
// unreadable, and that small batches and deep trees change nothing but memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/import/folder_walk.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using importtest::TemporaryFolder;
using importtest::writeFile;

// Stores paths with the first base.size() + 1 characters cut off, so expectations don't depend on
// the temporary folder's name. Set base before the walk, without a trailing slash.
class Recorder : public FolderWalkVisitor {
public:
    std::vector<std::string> files;  // paths below the walked folder
    std::vector<std::string> links;
    std::vector<std::string> failures;  // "path: reason"
    std::string base;
    // file() compares the count against this, so the default lets a walk run to its end.
    std::size_t stopAfter = SIZE_MAX;

    bool file(int folderFd, const std::string& name, const std::string& path) override {
        struct stat info {};
        // The folder's descriptor opens the entry, as the import does.
        EXPECT_EQ(::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW), 0) << path;
        files.push_back(path.substr(base.size() + 1));
        // The file that reaches the limit is still recorded: with stopAfter 2, the second call
        // stores its path, then returns false because 2 < 2 fails.
        return files.size() < stopAfter;
    }
    bool link(const std::string& path) override {
        links.push_back(path.substr(base.size() + 1));
        return true;
    }
    bool failure(const std::string& path, const std::string& reason) override {
        // A failure may concern the walked folder itself, whose path is one shorter than the cut.
        // The min keeps substr from throwing and leaves an empty name.
        failures.push_back(path.substr(std::min(path.size(), base.size() + 1)) + ": " + reason);
        return true;
    }
};

struct WalkTest : ::testing::Test {
    TemporaryFolder folder, outside;
    std::string path(const std::string& relative) { return folder.path() + "/" + relative; }
    void put(const std::string& relative) {
        fs::create_directories(fs::path(path(relative)).parent_path());
        writeFile(path(relative), "x");
    }
    // For walks expected to run to their end, as it expects true. Tests that stop early or start
    // elsewhere call walkFolder themselves.
    Recorder walk(const WalkLimits& limits = {}) {
        Recorder recorder;
        recorder.base = folder.path();
        EXPECT_TRUE(walkFolder(folder.path(), recorder, limits));
        return recorder;
    }
};

TEST_F(WalkTest, HandsOnFilesInNameOrderNamesLinksAndLeavesOutHiddenEntries) {
    // Given unsorted, so the expected order must come from the walk. "folder.mp3" is a folder
    // despite its name and has to be entered.
    for (const char* name : {"b/2.MP3", "b/1.flac", "a/x/deep.ogg", "a/top.m4a", "Z.aac", "c.wav", "d.mp4",
                             "cover.jpg", "notes.txt", "noextension", ".hidden.mp3", ".hidden/in.mp3",
                             "a/.secret/in.mp3", "folder.mp3/inside.wav"})
        put(name);
    writeFile(outside.path() + "/far.mp3", "x");
    fs::create_directories(outside.path() + "/far");
    writeFile(outside.path() + "/far/inside.mp3", "x");
    fs::create_symlink(outside.path() + "/far.mp3", path("link.mp3"));
    fs::create_symlink(outside.path() + "/far", path("linked folder"));
    // Its target lies inside the walked folder, so c.wav must still be listed just once, under its
    // own name.
    fs::create_symlink(path("c.wav"), path("inner link.wav"));
    // The recorder only stats entries; opening a FIFO for reading would block until a writer came.
    ASSERT_EQ(::mkfifo(path("pipe.mp3").c_str(), 0600), 0);

    Recorder recorder = walk();
    // Names compare by byte, so the capital Z (0x5A) comes before a (0x61).
    EXPECT_EQ(recorder.files,
              (std::vector<std::string>{"Z.aac", "a/top.m4a", "a/x/deep.ogg", "b/1.flac", "b/2.MP3", "c.wav", "cover.jpg",
                                        "d.mp4", "folder.mp3/inside.wav", "noextension", "notes.txt", "pipe.mp3"}));
    // Links are named, never followed.
    EXPECT_EQ(recorder.links, (std::vector<std::string>{"inner link.wav", "link.mp3", "linked folder"}));
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(WalkTest, SmallBatchesVisitEverythingAndDepthIsBounded) {
    std::vector<std::string> expected;
    for (int i = 0; i < 25; ++i) {
        // Counting from 100 keeps three digits, so the order of creation is also string order and
        // expected needs no sorting.
        std::string name = "many/" + std::to_string(100 + i) + ".mp3";
        put(name);
        expected.push_back(name);
    }
    WalkLimits limits;
    limits.batchEntries = 4;
    Recorder recorder = walk(limits);
    // Sorted within each batch of four; all of them, each once.
    std::sort(recorder.files.begin(), recorder.files.end());
    EXPECT_EQ(recorder.files, expected);

    fs::remove_all(path("many"));
    std::string deep = "d";
    // Six nested folders in all. With maxDepth 3 the fourth, d/d/d/d, is refused and reported
    // once, with nothing from below it, while the file at depth two is still handed on.
    for (int level = 0; level < 5; ++level) deep += "/d";
    put(deep + "/song.mp3");
    put("d/d/shallow.mp3");
    limits.maxDepth = 3;
    Recorder bounded = walk(limits);
    EXPECT_EQ(bounded.files, std::vector<std::string>{"d/d/shallow.mp3"});
    EXPECT_EQ(bounded.failures, std::vector<std::string>{"d/d/d/d: folders are nested too deeply"});
}

TEST_F(WalkTest, TheVisitorCanStopTheWalk) {
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) put(name);
    Recorder recorder;
    recorder.base = folder.path();
    recorder.stopAfter = 2;
    EXPECT_FALSE(walkFolder(folder.path(), recorder));
    EXPECT_EQ(recorder.files.size(), 2u);
}

TEST_F(WalkTest, AMissingFolderIsOneFailure) {
    Recorder recorder;
    recorder.base = folder.path();
    // A start folder that cannot be opened goes to failure(), and the walk still returns true,
    // unlike one the visitor stopped.
    EXPECT_TRUE(walkFolder(path("missing"), recorder));
    EXPECT_EQ(recorder.failures, std::vector<std::string>{"missing: cannot open the folder: no such file or directory"});
}

// Permissions bind everyone but root, so the walk runs as an ordinary user
// in a child process when the suite runs as root.
TEST_F(WalkTest, AnUnreadableFolderIsReportedAndTheRestWalked) {
    put("open/a.mp3");
    put("closed/b.mp3");
    put("z.mp3");
    ASSERT_EQ(::chmod(path("closed").c_str(), 0), 0);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through the pipe and its exit status. It leaves with _exit, which runs no
    // destructors, so the temporary folders stay for the parent.
    if (child == 0) {
        if (::geteuid() == 0) {
            constexpr uid_t nobody = 65534;
            // Modes are changed while still root, so the new user can enter the folders. The group
            // goes before the user, since after setuid the process may no longer change it.
            if (::chmod(folder.path().c_str(), 0755) != 0 || ::chmod(path("open").c_str(), 0755) != 0 ||
                ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(3);
        }
        Recorder recorder;
        recorder.base = folder.path();
        walkFolder(folder.path(), recorder);
        std::string out;
        // Files are written before failures, so the text doesn't show that "closed" was met before
        // "open".
        for (const auto& file : recorder.files) out += "file " + file + "\n";
        for (const auto& failure : recorder.failures) out += "failure " + failure + "\n";
        (void)!::write(pipeFds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    // Reads to end of file, which comes only once every write end is closed, the parent's own
    // included. Draining before waitpid also keeps the child from blocking on a full pipe.
    for (ssize_t count; (count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, count);
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 3 means the child could not give up root, so its output would prove nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::chmod(path("closed").c_str(), 0700);
    EXPECT_EQ(out, "file open/a.mp3\nfile z.mp3\nfailure closed: cannot open the folder: permission denied\n");
}

}  // namespace
}  // namespace orvina

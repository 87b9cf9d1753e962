// Files that once took the import down: structures nested far deeper than
// any real file's. The parser refuses them before the tag library recurses,
// and the helper process stands behind it: a helper that crashes, stalls or
// talks nonsense costs one file's tags, is replaced, and the next file reads.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "host/tags/tag_reader.h"
#include "host/tags/tag_worker.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/hostile_inputs.h"

namespace orvina {
namespace {

constexpr std::size_t coverLimit = 6'291'456;
constexpr auto shortDeadline = std::chrono::milliseconds(1500);

class MemoryFile {
public:
    explicit MemoryFile(const std::string& bytes) : fd_(::memfd_create("tags", MFD_CLOEXEC)) {
        if (fd_ >= 0 && !bytes.empty()) (void)!::write(fd_, bytes.data(), bytes.size());
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string helperPath() {
    const char* path = std::getenv("ORVINA_TAG_READER");
    return path ? path : "";
}

struct Crafted {
    const char* name;
    std::string bytes;
};

std::vector<Crafted> craftedFiles() {
    return {
        {"M4A with 100,000 nested atoms", testing::nestedAtomsM4a(100'000)},
        {"MP3 with 20,000 nested CHAP frames", testing::nestedChapterMp3(20'000, "CHAP")},
        {"MP3 with 200,000 nested CHAP frames", testing::nestedChapterMp3(200'000, "CHAP")},
        {"MP3 with 200,000 nested CTOC frames", testing::nestedChapterMp3(200'000, "CTOC")},
        {"WAV with 20,000 nested CHAP frames in its id3 chunk", testing::nestedChapterWav(20'000)},
    };
}

TEST(TagNesting, CraftedDepthIsRefusedBeforeParsing) {
    for (const auto& file : craftedFiles()) {
        MemoryFile memory(file.bytes);
        auto tags = parseTags(memory.fd(), coverLimit);
        ASSERT_FALSE(tags.ok()) << file.name;
        EXPECT_EQ(tags.error().message, "tags nested too deeply") << file.name;
    }
}

TEST(TagNesting, ShallowChaptersStillRead) {
    // Two levels of chapters around a title: unusual, but within the limit.
    for (const std::string& bytes : {testing::nestedChapterMp3(2, "CHAP"), testing::nestedChapterMp3(2, "CTOC")}) {
        MemoryFile memory(bytes);
        auto tags = parseTags(memory.fd(), coverLimit);
        EXPECT_TRUE(tags.ok() || tags.error().message == "no tags") << tags.error().message;
    }
    MemoryFile shallow(testing::nestedAtomsM4a(6));
    auto tags = parseTags(shallow.fd(), coverLimit);
    EXPECT_TRUE(tags.ok() || tags.error().message == "no tags") << tags.error().message;
}

TEST(TagWorker, GivesWhatTheParserGivesForEveryFixture) {
    TagWorker worker(helperPath());
    for (const auto& fixture : importtest::audioFixtures()) {
        SCOPED_TRACE(fixture.file);
        int fd = ::open(importtest::fixturePath(fixture.file).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto direct = parseTags(fd, coverLimit);
        auto isolated = worker.read(fd, coverLimit);
        ::close(fd);
        ASSERT_EQ(isolated.ok(), direct.ok()) << (isolated.ok() ? direct.error() : isolated.error()).message;
        if (!direct.ok()) {
            EXPECT_EQ(isolated.error().message, direct.error().message);
            continue;
        }
        EXPECT_EQ(isolated.value().title, direct.value().title);
        EXPECT_EQ(isolated.value().artist, direct.value().artist);
        EXPECT_EQ(isolated.value().album, direct.value().album);
        EXPECT_TRUE(isolated.value().picture == direct.value().picture);
    }
    // One helper served them all.
    EXPECT_GT(worker.helperProcess(), 0);
}

TEST(TagWorker, CraftedFilesCostOnlyTheirOwnTags) {
    TagWorker worker(helperPath());
    int fd = ::open(importtest::fixturePath("tagged.mp3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& file : craftedFiles()) {
        MemoryFile memory(file.bytes);
        EXPECT_FALSE(worker.read(memory.fd(), coverLimit).ok()) << file.name;
        auto next = worker.read(fd, coverLimit);
        ASSERT_TRUE(next.ok()) << file.name << ": " << next.error().message;
        EXPECT_FALSE(next.value().title.empty());
    }
    ::close(fd);
}

// Stand-ins for a helper gone wrong: shell scripts in a temporary folder.
class FakeHelper {
public:
    explicit FakeHelper(const std::string& body) {
        path_ = folder_.path() + "/helper";
        importtest::writeFile(path_, "#!/bin/sh\n" + body + "\n");
        ::chmod(path_.c_str(), 0700);
    }
    const std::string& path() const { return path_; }

private:
    importtest::TemporaryFolder folder_;
    std::string path_;
};

TEST(TagWorker, AHelperGoneWrongIsAnErrorForThatFileAlone) {
    struct Case {
        const char* name;
        std::string script;
        std::string error;
    } cases[] = {
        {"crashes", "kill -SEGV $$", "tag reader ended by signal " + std::to_string(SIGSEGV)},
        {"exits", "exit 7", "tag reader exited with status 7"},
        {"stalls", "exec sleep 60", "tag reader gave no answer in time"},
        {"answers nonsense", "printf '\\377\\377\\377\\377' >&3; exec sleep 60", "tag reader sent a malformed answer"},
        {"answers half a frame", "printf '\\020\\000\\000\\000ab' >&3; exec sleep 60", "tag reader gave no answer in time"},
    };
    MemoryFile file(testing::nestedChapterMp3(1, "CHAP"));
    for (const auto& c : cases) {
        FakeHelper helper(c.script);
        TagWorker worker(helper.path(), {shortDeadline});
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto tags = worker.read(file.fd(), coverLimit);
            ASSERT_FALSE(tags.ok()) << c.name;
            EXPECT_EQ(tags.error().message, c.error) << c.name << ", attempt " << attempt;
            // Killed and reaped: no helper is left behind.
            EXPECT_EQ(worker.helperProcess(), -1) << c.name;
        }
    }
    TagWorker missing("/nonexistent/orvina-tag-reader");
    auto tags = missing.read(file.fd(), coverLimit);
    ASSERT_FALSE(tags.ok());
    EXPECT_EQ(tags.error().message, "tag reader: tag reader not found");
}

// Whether tags can be read at all, asked before an import: the real helper
// answers; a missing or broken one is named in the listener's words.
TEST(TagWorker, ReadinessNamesAMissingOrBrokenHelper) {
    TagWorker working(helperPath());
    ASSERT_TRUE(working.ready().ok()) << working.ready().error().message;
    EXPECT_GT(working.helperProcess(), 0);  // kept for the files that follow

    TagWorker missing("/nonexistent/orvina-tag-reader");
    auto absent = missing.ready();
    ASSERT_FALSE(absent.ok());
    EXPECT_EQ(absent.error().message, "cannot read tags: the tag reader /nonexistent/orvina-tag-reader is missing");

    // As a helper whose libraries are gone ends: the loader's status 127.
    FakeHelper broken("exit 127");
    TagWorker worker(broken.path(), {shortDeadline});
    auto refused = worker.ready();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "cannot read tags: the tag reader " + broken.path() +
                                           " does not work (tag reader exited with status 127)");
    EXPECT_EQ(worker.helperProcess(), -1);
}

// A helper killed from outside while it is asked says nothing of whether
// tags can be read, so an import goes on; one that crashes on its own does.
TEST(TagWorker, ReadinessTellsAHelperKilledFromOutsideFromOneThatCrashes) {
    struct Case {
        const char* script;
        std::string error;  // empty: ready
    } cases[] = {
        {"kill -KILL $$", ""},
        {"kill -SEGV $$", "does not work (tag reader ended by signal " + std::to_string(SIGSEGV) + ")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        FakeHelper helper(c.script);
        TagWorker worker(helper.path(), {shortDeadline});
        auto ready = worker.ready();
        if (c.error.empty()) {
            EXPECT_TRUE(ready.ok()) << ready.error().message;
        } else {
            ASSERT_FALSE(ready.ok());
            EXPECT_EQ(ready.error().message, "cannot read tags: the tag reader " + helper.path() + " " + c.error);
        }
        EXPECT_EQ(worker.helperProcess(), -1);
    }
}

TEST(TagWorker, AHelperKilledBetweenFilesIsReplacedWithoutLosingTheNextFile) {
    TagWorker worker(helperPath());
    int fd = ::open(importtest::fixturePath("tagged.mp3").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(worker.read(fd, coverLimit).ok());
    pid_t first = worker.helperProcess();
    ASSERT_GT(first, 0);
    ::kill(first, SIGKILL);
    // Wait until the kernel has ended it (a zombie, not yet reaped by the worker).
    auto state = [first] {
        std::string stat = importtest::readFile("/proc/" + std::to_string(first) + "/stat");
        auto close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ? 'X' : stat[close + 2];
    };
    for (int i = 0; i < 200 && state() != 'Z'; ++i) ::usleep(10'000);
    ASSERT_EQ(state(), 'Z');
    auto tags = worker.read(fd, coverLimit);
    ::close(fd);
    ASSERT_TRUE(tags.ok()) << tags.error().message;
    EXPECT_NE(worker.helperProcess(), first);
}

}  // namespace
}  // namespace orvina

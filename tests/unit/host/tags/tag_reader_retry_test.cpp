// A tag reader that dies on a file is asked once more at once, by a new
// helper: a death that does not come again costs nothing; one that does is
// told as the reader's failure, not as a file without tags. The process's
// helper is chosen once (ORVINA_TAG_READER), so each case runs in a process
// of its own with a stand-in that dies as often as it says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "host/tags/tag_worker.h"
#include "host/tags/track_tags.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

// A helper that is killed on its first `deaths` starts, then is the real one.
class DyingHelper {
public:
    explicit DyingHelper(int deaths) {
        const char* real = std::getenv("ORVINA_TAG_READER");
        EXPECT_TRUE(real && *real);
        path_ = folder_.path() + "/helper";
        const std::string count = folder_.path() + "/starts";
        importtest::writeFile(path_, "#!/bin/sh\n"
                                     "n=$(cat '" + count + "' 2>/dev/null || echo 0)\n"
                                     "echo $((n + 1)) > '" + count + "'\n"
                                     "[ \"$n\" -lt " + std::to_string(deaths) + " ] && kill -KILL $$\n"
                                     "exec '" + std::string(real) + "' \"$@\"\n");
        ::chmod(path_.c_str(), 0700);
        ::setenv("ORVINA_TAG_READER", path_.c_str(), 1);
    }
    int starts() const { return std::atoi(importtest::readFile(folder_.path() + "/starts").c_str()); }

private:
    importtest::TemporaryFolder folder_;
    std::string path_;
};

TrackTagRead readFixture(const std::string& name) {
    int fd = ::open(importtest::fixturePath(name).c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    TrackTagRead read = readTrackTagsRetrying(fd);
    ::close(fd);
    return read;
}

TEST(TagReaderRetry, AReaderThatDiesOnceIsAskedAgainAndTheTagsComeBack) {
    importtest::audioFixtureFolder();
    DyingHelper helper(1);
    TrackTagRead read = readFixture("tagged.mp3");
    EXPECT_EQ(read.outcome, TagReadOutcome::read);
    EXPECT_EQ(read.tags.title, "Morning Tide");
    EXPECT_EQ(helper.starts(), 2);
}

TEST(TagReaderRetry, AReaderThatDiesTwiceIsAFailureOfTheReaderNotOfTheFile) {
    importtest::audioFixtureFolder();
    DyingHelper helper(2);
    EXPECT_EQ(readFixture("tagged.mp3").outcome, TagReadOutcome::readerFailed);
    EXPECT_EQ(helper.starts(), 2);
    // The next file gets a helper that lives; a file without tags is no failure.
    EXPECT_EQ(readFixture("tagged.flac").outcome, TagReadOutcome::read);
    EXPECT_EQ(readFixture("notes.txt").outcome, TagReadOutcome::nothing);
}

}  // namespace
}  // namespace orvina

// Every further format GStreamer plays, read through the helpers as the
// import reads it (Matroska through the GStreamer one): its tags, its
// cover's exact bytes, its codec and its length. Then the readings that
// once went wrong, each a small fixture: ID3v1 for what ID3v2 lacks, FLAC
// after an ID3v2 tag, ADTS AAC's length from its frames, fields of several
// values, frames with a group byte, UTF-8 in frames that declare ISO-8859-1.
// The files come from make_audio_fixtures.py (formats/formats.json and
// readings.json).
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/tags/tag_reader.h"
#include "host/tags/tag_worker.h"
#include "host/tags/track_tags.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

constexpr std::size_t coverLimit = 6'291'456;

nlohmann::json manifest(const std::string& name) {
    return nlohmann::json::parse(importtest::readFile(importtest::fixturePath(name)))["files"];
}

Result<TagInfo> readThroughHelpers(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    auto tags = readTags(fd, coverLimit, TagRead::song);
    ::close(fd);
    return tags;
}

TEST(TagFormats, EveryFormatGivesItsTagsPictureCodecAndLength) {
    for (const auto& fixture : manifest("formats/formats.json")) {
        const std::string file = fixture["file"];
        SCOPED_TRACE(file);
        auto tags = readThroughHelpers(importtest::fixturePath("formats/" + file));
        ASSERT_TRUE(tags.ok()) << tags.error().message;
        const TagInfo& read = tags.value();
        EXPECT_EQ(read.title, fixture["title"].get<std::string>());
        EXPECT_EQ(read.artist, fixture["artist"].get<std::string>());
        EXPECT_EQ(read.album, fixture["album"].get<std::string>());
        EXPECT_TRUE(read.picture == importtest::readFile(importtest::fixturePath("formats/" + fixture["cover"].get<std::string>())));
        EXPECT_EQ(read.song.codec, fixture["codec"].get<std::string>());
        EXPECT_FALSE(read.container.empty());
        EXPECT_GT(read.song.durationMs, 50);
        EXPECT_GT(read.song.sampleRate, 0);
        // What the import keeps of it: the cover passes the checks.
        EXPECT_EQ(trackTagsOf(read).coverType, fixture["art"].get<std::string>());
    }
}

TEST(TagReadings, EachOnceWrongReadingGivesWhatTheFileSays) {
    for (const auto& fixture : manifest("readings.json")) {
        const std::string file = fixture["file"];
        const std::string path = importtest::fixturePath(file);
        SCOPED_TRACE(file);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto direct = parseSong(fd, coverLimit);
        ::close(fd);
        auto isolated = readThroughHelpers(path);
        ASSERT_TRUE(direct.ok()) << direct.error().message;
        ASSERT_TRUE(isolated.ok()) << isolated.error().message;
        for (const TagInfo* read : {&direct.value(), &isolated.value()}) {
            EXPECT_EQ(read->title, fixture["title"].get<std::string>());
            EXPECT_EQ(read->artist, fixture["artist"].get<std::string>());
            EXPECT_EQ(read->album, fixture["album"].get<std::string>());
            EXPECT_EQ(read->song.codec, fixture["codec"].get<std::string>());
            if (fixture.contains("year")) {
                EXPECT_EQ(read->song.year, fixture["year"].get<int>());
            }
            if (fixture.contains("sampleRate")) {
                EXPECT_EQ(read->song.sampleRate, fixture["sampleRate"].get<int>());
            }
            if (fixture.contains("channels")) {
                EXPECT_EQ(read->song.channels, fixture["channels"].get<int>());
            }
        }
        if (fixture.contains("durationMs")) {
            // The encoder's priming makes the file a little longer than asked; ffprobe counts the frames too.
            double probed = importtest::ffprobeMilliseconds(path);
            ASSERT_GT(probed, 0);
            EXPECT_LE(std::fabs(direct.value().song.durationMs - probed), 30) << "ffprobe " << probed;
            EXPECT_GE(direct.value().song.durationMs, fixture["durationMs"].get<int>());
        }
    }
}

}  // namespace
}  // namespace orvina

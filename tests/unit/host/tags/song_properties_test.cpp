// What the tag reader gives beyond title, artist and album: numbering, year,
// genre and album artist from each format's own fields (ID3v2.3 and 2.4,
// Vorbis comments in FLAC and Ogg, MP4 atoms, RIFF INFO and an "id3 " chunk
// in WAV) and the audio's properties, with durations checked against
// ffprobe's. The files and their expected details come from
// make_audio_fixtures.py's details.json.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/tags/tag_reader.h"
#include "host/tags/tag_worker.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {

void PrintTo(const SongProperties& song, std::ostream* out) {
    *out << "track " << song.track << "/" << song.trackTotal << ", disc " << song.disc << "/" << song.discTotal
         << ", year " << song.year << ", genre '" << song.genre << "', album artist '" << song.albumArtist << "', "
         << song.durationMs << " ms, codec '" << song.codec << "', " << song.bitrate << " kbit/s, " << song.sampleRate
         << " Hz, " << song.channels << " channels";
}

namespace {

constexpr std::size_t coverLimit = 6'291'456;
constexpr double durationToleranceMs = 50;

SongProperties expectedProperties(const nlohmann::json& details) {
    SongProperties song;
    auto number = [&](const char* key) { return details.value(key, 0); };
    song.track = number("track");
    song.trackTotal = number("trackTotal");
    song.disc = number("disc");
    song.discTotal = number("discTotal");
    song.year = number("year");
    song.genre = details.value("genre", "");
    song.albumArtist = details.value("albumArtist", "");
    song.codec = details.value("codec", "");
    // Numbers of the audio that the manifest leaves out are not compared.
    song.bitrate = number("bitrate");
    song.sampleRate = number("sampleRate");
    song.channels = number("channels");
    return song;
}

nlohmann::json detailFixtures() {
    return nlohmann::json::parse(importtest::readFile(importtest::fixturePath("details.json")))["files"];
}

TEST(SongProperties, EachFormatGivesItsNumberingTagsAndAudio) {
    for (const auto& fixture : detailFixtures()) {
        std::string path = importtest::fixturePath(fixture["file"]);
        SCOPED_TRACE(path);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto tags = parseSong(fd, coverLimit);
        ::close(fd);
        ASSERT_TRUE(tags.ok()) << tags.error().message;
        EXPECT_TRUE(tags.value().tagged);
        EXPECT_EQ(tags.value().title, fixture["title"].get<std::string>());
        EXPECT_EQ(tags.value().artist, fixture["artist"].get<std::string>());
        EXPECT_EQ(tags.value().album, fixture["album"].get<std::string>());

        // Tag fields are compared always (absent means none); of the audio,
        // what the manifest names. A bit rate may be the average over the
        // whole file, which its tags make a little higher than the codec's.
        const nlohmann::json& details = fixture["details"];
        SongProperties expected = expectedProperties(details);
        SongProperties actual = tags.value().song;
        for (auto [key, member] : {std::pair{"bitrate", &SongProperties::bitrate},
                                   std::pair{"sampleRate", &SongProperties::sampleRate},
                                   std::pair{"channels", &SongProperties::channels}})
            if (!details.contains(key)) actual.*member = 0;
        if (std::abs(actual.bitrate - expected.bitrate) <= 1) actual.bitrate = expected.bitrate;
        expected.durationMs = actual.durationMs;
        EXPECT_EQ(actual, expected);

        double probed = importtest::ffprobeMilliseconds(path);
        ASSERT_GT(probed, 0) << "ffprobe";
        EXPECT_LE(std::fabs(tags.value().song.durationMs - probed), durationToleranceMs)
            << "ours " << tags.value().song.durationMs << " ms, ffprobe " << probed << " ms";
    }
}

TEST(SongProperties, AnUntaggedFileGivesItsAudioAloneAndStillNoTags) {
    int fd = ::open(importtest::fixturePath("plain.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    auto song = parseSong(fd, coverLimit);
    auto tags = parseTags(fd, coverLimit);
    ::close(fd);
    ASSERT_TRUE(song.ok()) << song.error().message;
    EXPECT_FALSE(song.value().tagged);
    EXPECT_TRUE(song.value().title.empty());
    EXPECT_EQ(song.value().song.codec, "PCM");
    EXPECT_NEAR(song.value().song.durationMs, 50, 2);
    ASSERT_FALSE(tags.ok());
    EXPECT_EQ(tags.error().message, "no tags");
}

TEST(SongProperties, TheHelperCarriesEveryPropertyAndTheUntaggedMark) {
    const char* helper = std::getenv("ORVINA_TAG_READER");
    ASSERT_TRUE(helper && *helper);
    TagWorker worker(helper);
    std::vector<std::string> files = {"plain.wav"};
    for (const auto& fixture : detailFixtures()) files.push_back(fixture["file"]);
    for (const auto& name : files) {
        SCOPED_TRACE(name);
        int fd = ::open(importtest::fixturePath(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        auto direct = parseSong(fd, coverLimit);
        auto isolated = worker.read(fd, coverLimit, TagRead::song);
        auto tagsOnly = worker.read(fd, coverLimit);
        ::close(fd);
        ASSERT_TRUE(direct.ok() && isolated.ok());
        EXPECT_EQ(isolated.value().song, direct.value().song);
        EXPECT_EQ(isolated.value().tagged, direct.value().tagged);
        EXPECT_EQ(isolated.value().title, direct.value().title);
        // Without asking for the audio, an untagged file is still "no tags".
        EXPECT_EQ(tagsOnly.ok(), direct.value().tagged);
    }
}

}  // namespace
}  // namespace orvina

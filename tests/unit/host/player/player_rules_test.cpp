// The player's plain rules: the page's playback settings, which addresses
// name a song and which streams the media policy admits, the gain that
// normalisation applies, and the transitions between songs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/player/playback_settings.h"
#include "host/player/player_source.h"
#include "host/player/song_gains.h"
#include "host/player/transitions.h"

namespace orvina::player {
namespace {

// Feeds literal inputs to the parsing, address, policy, gain and transition code and compares what
// comes back. Several tests are tables: a local Case array pairs an input with its result, and a
// failing row prints its input. Where a call can fail, ok() is checked before value() or error()
// is read. SongChange is the exception to the call-and-compare pattern: begin stores the change
// that the later readings are judged against. The two constants give the address tests one
// well-formed song id and the base that local addresses start with.
const std::string kId(64, 'a');
const std::string kBase = "http://127.0.0.1:4100/token";

// Numbers out of range are pulled to the nearest limit, not refused: preAmp 9 becomes 6, crossfade
// 30 becomes 12, the equalizer's preAmp -20 becomes -12 and its last band 13 becomes 12.
TEST(PlaybackSettings, ReadsThePagesRecordAndKeepsNumbersInRange) {
    auto settings = parsePlaybackSettings(R"({"gapless": false, "normalisation": "album", "preAmp": 9,
        "crossfade": 30, "equalizer": {"enabled": true, "preAmp": -20, "bands": [1,2,3,4,5,6,7,8,9,13]}})");
    ASSERT_TRUE(settings.ok()) << settings.error().message;
    EXPECT_FALSE(settings.value().gapless);
    EXPECT_EQ(settings.value().normalisation, Normalisation::album);
    EXPECT_EQ(settings.value().preAmpDb, 6);
    EXPECT_EQ(settings.value().crossfadeSeconds, 12);
    EXPECT_TRUE(settings.value().equalizer.enabled);
    EXPECT_EQ(settings.value().equalizer.preAmpDb, -12);
    EXPECT_EQ(settings.value().equalizer.bandsDb[0], 1);
    EXPECT_EQ(settings.value().equalizer.bandsDb[9], 12);
    EXPECT_FALSE(settings.value().equalizer.flat());

    // An empty object is valid: each missing key keeps its default, so the result equals a
    // default-constructed PlaybackSettings.
    auto defaults = parsePlaybackSettings("{}");
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults.value(), PlaybackSettings{});
    EXPECT_TRUE(defaults.value().equalizer.flat());
    EXPECT_EQ(parsePlaybackSettings(R"({"crossfade": 0.4})").value().crossfadeSeconds, 0);
}

// Unlike a number out of range, a wrong type or unknown word fails the whole parse. The two bands
// rows differ on purpose: two numbers fail on the count, while nine numbers and a string pass the
// count and fail on the type.
TEST(PlaybackSettings, RefusesWrongTypesWithTheirName) {
    struct Case {
        const char* text;
        const char* words;
    } cases[] = {
        {"[]", "must be an object"},
        {"not json", "playback settings"},
        {R"({"gapless": "yes"})", "gapless must be a boolean"},
        {R"({"normalisation": "loud"})", "normalisation must be off, track or album"},
        {R"({"preAmp": "3"})", "preAmp must be a number"},
        {R"({"equalizer": {"bands": [1, 2]}})", "equalizer.bands must hold 10 numbers"},
        {R"({"equalizer": {"bands": [1,2,3,4,5,6,7,8,9,"x"]}})", "equalizer.bands must be a number"},
        {R"({"equalizer": {"enabled": 1}})", "equalizer.enabled must be a boolean"},
    };
    for (const auto& test : cases) {
        auto settings = parsePlaybackSettings(test.text);
        ASSERT_FALSE(settings.ok()) << test.text;
        // Looks for the words inside the message, so the text around them may change as long as
        // the field is still named.
        EXPECT_NE(settings.error().message.find(test.words), std::string::npos) << settings.error().message;
    }
}

TEST(PlayerSource, NamesLocalSongsByTheirMediaPathAndStreamsByHttps) {
    struct Case {
        std::string address;
        PlayerSource::Kind kind;
        std::string id;
    } cases[] = {
        {"", PlayerSource::Kind::none, ""},
        {kBase + "/local/track/" + kId, PlayerSource::Kind::local, kId},
        {"/local/track/" + kId, PlayerSource::Kind::local, kId},
        {"orvina://app/local/track/" + kId, PlayerSource::Kind::local, kId},
        {"https://api.audius.co/v1/tracks/x/stream?app_name=Orvina", PlayerSource::Kind::stream, ""},
    };
    for (const auto& test : cases) {
        auto source = playerSource(test.address, kBase);
        ASSERT_TRUE(source.ok()) << test.address << ": " << source.error().message;
        EXPECT_EQ(source.value().kind, test.kind) << test.address;
        EXPECT_EQ(source.value().id, test.id) << test.address;
    }
    // A local address must end with the id, in lower-case hex: a cover path, a tail after the id
    // and upper-case letters fail. Other addresses need https with a host and neither a user name
    // nor a space, so bare paths, file: and plain http are refused.
    for (const std::string& refused : std::vector<std::string>{kBase + "/local/cover/" + kId, kBase + "/local/track/" + kId + "/../x",
                                kBase + "/local/track/" + std::string(64, 'A'), std::string("/etc/passwd"),
                                std::string("http://example.com/song.mp3"), std::string("file:///etc/passwd"),
                                std::string("https://user@host/x"), std::string("https:///nohost"),
                                std::string("https://host/with space")}) {
        EXPECT_FALSE(playerSource(refused, kBase).ok()) << refused;
    }
}

TEST(StreamPolicy, AdmitsTheSourcesOfTheMediaPolicyOnly) {
    // One entry for each form of port and host. Without a port only the default one matches, so
    // :444 is refused; ":*" takes whichever port comes. "*." needs a label in front, so
    // node.audius.co passes while audius.co and evilaudius.co do not. Hosts compare without regard
    // to case, and localhost does not stand in for 127.0.0.1.
    StreamPolicy policy({"https://api.audius.co", "https://127.0.0.1:*", "https://*.audius.co",
                         "https://disco.test:8443"});
    struct Case {
        const char* address;
        bool allowed;
    } cases[] = {
        {"https://api.audius.co/v1/tracks/1/stream", true},
        {"https://API.Audius.CO/v1", true},
        {"https://api.audius.co:444/v1", false},
        {"https://127.0.0.1:1234/audio/x.mp3", true},
        {"https://localhost:1234/audio/x.mp3", false},
        {"https://node.audius.co/x", true},
        {"https://audius.co/x", false},
        {"https://evilaudius.co/x", false},
        {"https://disco.test:8443/a", true},
        {"https://disco.test/a", false},
        {"http://api.audius.co/v1", false},
    };
    for (const auto& test : cases) EXPECT_EQ(policy.allows(test.address), test.allowed) << test.address;
    // A bare scheme admits any host, but only over that scheme; a policy without entries admits
    // nothing.
    EXPECT_TRUE(StreamPolicy({"https:"}).allows("https://anywhere.example/x"));
    EXPECT_FALSE(StreamPolicy({"https:"}).allows("http://anywhere.example/x"));
    EXPECT_FALSE(StreamPolicy{}.allows("https://api.audius.co/"));
}

TEST(SongGains, TheModePicksTheGainAndThePeakHoldsItDown) {
    // The fields run track gain, track peak, album gain, album peak.
    SongGains tagged{-6.0, 0.5, -8.0, 0.9};
    SongGains measured{-3.0, 0.4, std::nullopt, std::nullopt};
    auto decibels = [](const AppliedGain& gain) { return 20 * std::log10(gain.linear); };
    // Off ignores the pre-amp too: 3 dB is passed and the gain stays at its default.
    EXPECT_EQ(appliedGain(Normalisation::off, tagged, measured, 3), AppliedGain{});
    // With both sets present the tagged one wins: -6, not the measured -3.
    EXPECT_NEAR(decibels(appliedGain(Normalisation::track, tagged, measured, 0)), -6, 1e-9);
    EXPECT_NEAR(decibels(appliedGain(Normalisation::album, tagged, measured, 0)), -8, 1e-9);
    // Empty tags fall back to the measured gain, and the pre-amp is added to it: -3 + 2 = -1.
    EXPECT_NEAR(decibels(appliedGain(Normalisation::track, {}, measured, 2)), -1, 1e-9);
    // Album mode without an album gain takes the track's.
    EXPECT_NEAR(decibels(appliedGain(Normalisation::album, {}, measured, 0)), -3, 1e-9);
    // +12 dB on a peak of 0.5 would clip: held at 1 / 0.5.
    EXPECT_NEAR(appliedGain(Normalisation::track, SongGains{12.0, 0.5, {}, {}}, {}, 0).linear, 2, 1e-9);
    // A positive gain without a known peak lifts nothing; a negative one applies as it is.
    EXPECT_EQ(appliedGain(Normalisation::track, SongGains{4.0, {}, {}, {}}, {}, 0).linear, 1);
    EXPECT_NEAR(decibels(appliedGain(Normalisation::track, SongGains{-4.0, {}, {}, {}}, {}, 0)), -4, 1e-9);
    // A peak above full scale never turns a cut into a lift.
    EXPECT_NEAR(decibels(appliedGain(Normalisation::track, SongGains{-1.0, 1.5, {}, {}}, {}, 0)), -1, 1e-9);
    // A song without gains plays as it is, pre-amp or not.
    EXPECT_EQ(appliedGain(Normalisation::track, {}, {}, 6), AppliedGain{});
}

TEST(SongGains, ConvertsOpusGainsAndAveragesAnAlbum) {
    // The text counts 256ths of a decibel, and 5 dB moves it to the -18 reference: -1280 / 256 + 5
    // = 0, and 256 / 256 + 5 = 6. Spaces around the number are accepted; a fraction, an empty text
    // and a number too large for 16 signed bits are not.
    EXPECT_NEAR(*gainFromR128("-1280"), 0, 1e-9);  // -5 dB to -23 LUFS is 0 dB to -18
    EXPECT_NEAR(*gainFromR128(" 256 "), 6, 1e-9);
    EXPECT_FALSE(gainFromR128("1.5"));
    EXPECT_FALSE(gainFromR128(""));
    EXPECT_FALSE(gainFromR128("99999"));
    // The gain is what brings the loudness to -18: -18 - (-8) = -10.
    EXPECT_NEAR(gainForLoudness(-8), -10, 1e-9);

    // Each song is loudness, time and peak. The third has no time, so it counts for neither the
    // mean nor the peak: the album's peak is 0.9, not 1.
    auto album = albumLoudness({{-10, 100, 0.9}, {-20, 100, 0.5}, {-99, 0, 1}});
    ASSERT_TRUE(album);
    // The power mean of -10 and -20 over equal times.
    EXPECT_NEAR(album->lufs, 10 * std::log10((0.1 + 0.01) / 2), 1e-9);
    EXPECT_EQ(album->peak, 0.9);
    EXPECT_FALSE(albumLoudness({}));
}

TEST(Transitions, EqualPowerCurvesAndWhereACrossfadeBegins) {
    auto in = fadeInCurve(4, 8);
    auto out = fadeOutCurve(4, 8);
    // Eight steps need nine points, since both ends are included.
    ASSERT_EQ(in.size(), 9u);
    // The ends are compared exactly: a cosine computed at a right angle leaves a tiny remainder
    // instead of 0, which would fail here.
    EXPECT_EQ(in.front().gain, 0);
    EXPECT_EQ(in.back().gain, 1);
    EXPECT_EQ(out.front().gain, 1);
    EXPECT_EQ(out.back().gain, 0);
    EXPECT_EQ(in.back().seconds, 4);
    // The squares of the two gains add up to 1 at each point, which keeps the combined power level
    // through the fade.
    for (std::size_t index = 0; index < in.size(); ++index)
        EXPECT_NEAR(in[index].gain * in[index].gain + out[index].gain * out[index].gain, 1, 1e-9);

    EXPECT_EQ(crossfadeStart(200, 6), 194);
    // 8 - 6 would give 2, so the middle, 4, is taken instead.
    EXPECT_EQ(crossfadeStart(8, 6), 4);  // never before the middle
    EXPECT_LT(crossfadeStart(0, 6), 0);  // a live stream has no end to fade at
}

TEST(Transitions, TheNextSongIsHeardOnceItsPositionMoves) {
    SongChange change;
    // Before begin there is no change to hear.
    EXPECT_FALSE(change.heard(1, 0));
    // At 1 s the change begins; the song before was last read at 9.5 s, at time 0.9 s, and ends at
    // 10 s.
    change.begin(1'000'000, 9.5, 900'000, 10);
    EXPECT_TRUE(change.pending());
    EXPECT_FALSE(change.heard(0, 1'100'000));
    EXPECT_TRUE(change.heard(0.02, 1'100'000));
    // Once the longest wait is over the song counts as heard even at position 0, so a position
    // that stays still cannot hold the change up for ever.
    EXPECT_TRUE(change.heard(0, 1'000'000 + SongChange::kLongestWaitMicroseconds));
    // The song before moves on from its last reading, never past its end.
    EXPECT_NEAR(change.previousPosition(1'200'000, 1), 9.8, 1e-9);
    // 9.5 + (1.2 - 0.9) gives 9.8 above; here the same sum would give 17.6, so the end holds it at
    // 10.
    EXPECT_EQ(change.previousPosition(9'000'000, 1), 10);
}

// The position's tick falls on the song's whole seconds, whatever the rate.
TEST(Transitions, TheTickWaitsForTheNextWholeSecond) {
    // The wait is the rest of the second divided by the rate: 3.25 at rate 2 gives 0.75 / 2 =
    // 0.375. It is kept between 0.05 and 1: 3.99 would give 0.01, and 2.2 at 0.25 would give 3.2.
    // A negative or NaN position waits the full second, and rate 0 counts as 1, which avoids
    // dividing by zero.
    struct Case {
        double position, rate, wait;
    } cases[] = {
        {0, 1, 1},          {3.25, 1, 0.75},  {3.25, 2, 0.375}, {3.9, 0.5, 0.2},
        {3.99, 1, 0.05},    // just short of it: soon after it begins
        {2.2, 0.25, 1},     // slower than a second a second: at most a second
        {-1, 1, 1},         {std::nan(""), 1, 1}, {1.5, 0, 0.5},
    };
    for (const auto& test : cases)
        EXPECT_NEAR(secondsToNextWholeSecond(test.position, test.rate), test.wait, 1e-9)
            << test.position << " at " << test.rate;
}

}  // namespace
}  // namespace orvina::player

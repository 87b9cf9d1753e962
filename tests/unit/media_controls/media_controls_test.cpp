// The media controls' rules: a usable report from anything the page sends,
// the playhead between reports, and the requests of the controls (seek, set
// position, rate, volume, loop status) turned into commands for the page.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media_controls/media_controls.h"

namespace orvina::media_controls {
namespace {

// These rules are checked without a page, a bus or a running clock: the time is handed in as a
// number, so playback over minutes is tested at once. Reports and commands carry seconds as
// doubles, while playheads, offsets and clock readings are whole microseconds. A default Command{}
// stands for a request that is to be ignored.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t kSecond = 1'000'000;
// Used as seek offsets; added to a position of 10 s without care, the largest would overflow.
constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kEarliest = std::numeric_limits<std::int64_t>::min();

// Volume is left at its default, which the table below expects to come out as 1.
PlaybackReport report(double position, double duration, double rate = 1, bool playing = false) {
    PlaybackReport value;
    value.position = position;
    value.duration = duration;
    value.rate = rate;
    value.playing = playing;
    return value;
}

TEST(MediaReport, EveryValueIsMadeUsable) {
    struct Case {
        const char* name;
        PlaybackReport sent;
        double position, duration, rate, volume;
    };
    // report() takes no volume, so the three odd ones are set up by hand.
    PlaybackReport loud = report(5, 100);
    loud.volume = 7;
    PlaybackReport quiet = report(5, 100);
    quiet.volume = -1;
    PlaybackReport noVolume = report(5, 100);
    noVolume.volume = kNaN;
    // An unusable length becomes 0, meaning unknown. The position is held between 0 and the
    // length, or a day (86400 s) when the length is unknown. A rate out of range goes to the
    // nearest limit, but zero and NaN fall back to 1.
    const std::vector<Case> cases = {
        {"usable as sent", report(5, 100, 1.5), 5, 100, 1.5, 1},
        {"unknown length", report(5, kNaN), 5, 0, 1, 1},
        {"live stream", report(5, kInfinity), 5, 0, 1, 1},
        {"negative length", report(5, -4), 5, 0, 1, 1},
        {"longer than a day", report(5, 1e12), 5, 0, 1, 1},
        {"past the end", report(150, 100), 100, 100, 1, 1},
        {"before the start", report(-3, 100), 0, 100, 1, 1},
        {"position unusable", report(kNaN, 100), 0, 100, 1, 1},
        {"position huge, length unknown", report(1e300, 0), 24 * 3600, 0, 1, 1},
        {"rate too fast", report(5, 100, 16), 5, 100, kMaximumRate, 1},
        {"rate too slow", report(5, 100, 0.01), 5, 100, kMinimumRate, 1},
        {"rate zero", report(5, 100, 0), 5, 100, 1, 1},
        {"rate unusable", report(5, 100, kNaN), 5, 100, 1, 1},
        {"volume above one", loud, 5, 100, 1, 1},
        {"volume below zero", quiet, 5, 100, 1, 0},
        {"volume unusable", noVolume, 5, 100, 1, 1},
    };
    for (const Case& c : cases) {
        PlaybackReport usable = sanitisedReport(c.sent);
        // Exact comparison works because a value is either passed through or replaced by a fixed
        // one. It also catches a NaN that slips through, since NaN equals nothing.
        EXPECT_EQ(usable.position, c.position) << c.name;
        EXPECT_EQ(usable.duration, c.duration) << c.name;
        EXPECT_EQ(usable.rate, c.rate) << c.name;
        EXPECT_EQ(usable.volume, c.volume) << c.name;
    }
}

TEST(MediaPlayhead, MovesOnOnlyWhilePlayingAtTheReportedRateAndStopsAtTheEnd) {
    // The second member is the clock reading at which the report arrived; time passed is counted
    // from there.
    Playhead paused{report(10, 100), 1000};
    EXPECT_EQ(paused.positionAt(1000 + 5 * kSecond), 10 * kSecond);

    Playhead playing{report(10, 100, 1, true), 1000};
    EXPECT_EQ(playing.positionAt(1000), 10 * kSecond);
    EXPECT_EQ(playing.positionAt(1000 + 5 * kSecond), 15 * kSecond);
    // A clock reading before the report (another thread's stamp) does not move it back.
    EXPECT_EQ(playing.positionAt(0), 10 * kSecond);
    // 10 s plus 500 s would be 510 s, so the end at 100 s holds it.
    EXPECT_EQ(playing.positionAt(1000 + 500 * kSecond), 100 * kSecond);

    Playhead fast{report(10, 100, 2, true), 0};
    // Three seconds at double rate add six: 10 + 3 × 2 = 16.
    EXPECT_EQ(fast.positionAt(3 * kSecond), 16 * kSecond);

    // With no known length there is no end to stop at, so the position runs on to 510 s.
    Playhead stream{report(10, 0, 1, true), 0};
    EXPECT_EQ(stream.length(), 0);
    EXPECT_EQ(stream.positionAt(500 * kSecond), 510 * kSecond);
}

TEST(MediaPlayhead, SeekingNeedsASelectedSongOfKnownLength) {
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_TRUE((Playhead{report(0, 100), 0}.canSeek(true)));
    EXPECT_FALSE((Playhead{report(0, 100), 0}.canSeek(false)));
    EXPECT_FALSE((Playhead{report(0, 0), 0}.canSeek(true)));
}

TEST(MediaCommands, SeekByMovesFromTheCurrentPositionAndPastTheEndGoesToTheNextSong) {
    Playhead playing{report(10, 100, 1, true), 0};
    // A seek to the start. Within this test the name hides the function seekTo.
    const Command seekTo = {Command::Kind::seek, 0};
    struct Case {
        const char* name;
        std::int64_t offset;
        std::int64_t now;
        Command expected;
    };
    // The offset is added to where the playhead is at now: after 2 s of playing, 12 + 5 = 17.
    // Below zero the result stops at 0. Exactly 100 is still a seek, while 101 asks for the next
    // song.
    const std::vector<Case> cases = {
        {"forward", 5 * kSecond, 0, {Command::Kind::seek, 15}},
        {"forward from where playing got to", 5 * kSecond, 2 * kSecond, {Command::Kind::seek, 17}},
        {"back", -4 * kSecond, 0, {Command::Kind::seek, 6}},
        {"back before the start", -60 * kSecond, 0, seekTo},
        {"to the very end", 90 * kSecond, 0, {Command::Kind::seek, 100}},
        {"past the end", 91 * kSecond, 0, {Command::Kind::next, 0}},
        {"largest offset", kLatest, 0, {Command::Kind::next, 0}},
        {"smallest offset", kEarliest, 0, seekTo},
    };
    for (const Case& c : cases) EXPECT_EQ(seekBy(playing, true, c.offset, c.now), c.expected) << c.name;

    EXPECT_EQ(seekBy(playing, false, kSecond, 0), Command{}) << "no song";
    EXPECT_EQ(seekBy(Playhead{report(10, 0), 0}, true, kSecond, 0), Command{}) << "unknown length";
}

TEST(MediaCommands, SetPositionOnlyForTheCurrentTrackWithinTheSong) {
    // Stricter than seekBy: a target outside the song is dropped, neither moved to the nearest end
    // nor turned into the next song.
    Playhead song{report(10, 100), 0};
    EXPECT_EQ(seekTo(song, true, true, 42 * kSecond), (Command{Command::Kind::seek, 42}));
    EXPECT_EQ(seekTo(song, true, true, 0), (Command{Command::Kind::seek, 0}));
    EXPECT_EQ(seekTo(song, true, true, 100 * kSecond), (Command{Command::Kind::seek, 100}));
    EXPECT_EQ(seekTo(song, true, false, 42 * kSecond), Command{}) << "another track's id";
    EXPECT_EQ(seekTo(song, true, true, -1), Command{}) << "before the start";
    // The end itself is allowed, as shown above; one microsecond more is not.
    EXPECT_EQ(seekTo(song, true, true, 100 * kSecond + 1), Command{}) << "past the end";
    EXPECT_EQ(seekTo(song, false, true, kSecond), Command{}) << "no song";
    EXPECT_EQ(seekTo(Playhead{report(0, 0), 0}, true, true, kSecond), Command{}) << "unknown length";
}

TEST(MediaCommands, RateVolumeAndLoopStatusRequests) {
    EXPECT_EQ(rateRequest(1.5), (Command{Command::Kind::rate, 1.5}));
    EXPECT_EQ(rateRequest(0), (Command{Command::Kind::pause, 0}));
    // Requests out of range are refused here, whereas sanitisedReport brings a reported rate of 16
    // down to the maximum.
    for (double refused : {0.1, 3.0, -1.0, kNaN, kInfinity}) EXPECT_EQ(rateRequest(refused), Command{}) << refused;

    EXPECT_EQ(volumeRequest(0.25), (Command{Command::Kind::volume, 0.25}));
    // Volume is limited to 0 to 1 instead of refused; only a NaN, which has no nearest limit,
    // gives no command.
    EXPECT_EQ(volumeRequest(-2), (Command{Command::Kind::volume, 0}));
    EXPECT_EQ(volumeRequest(1.7), (Command{Command::Kind::volume, 1}));
    EXPECT_EQ(volumeRequest(kNaN), Command{});

    // The numbers are those the media command turns into off, all and one. The match is exact, so
    // lower-case "playlist" is ignored.
    EXPECT_EQ(loopStatusRequest("None"), (Command{Command::Kind::repeat, 0}));
    EXPECT_EQ(loopStatusRequest("Playlist"), (Command{Command::Kind::repeat, 1}));
    EXPECT_EQ(loopStatusRequest("Track"), (Command{Command::Kind::repeat, 2}));
    EXPECT_EQ(loopStatusRequest("playlist"), Command{});
    EXPECT_EQ(loopStatus(true, false), std::string("Playlist"));
    EXPECT_EQ(loopStatus(false, false), std::string("None"));
    // The second flag takes precedence over the first, which alone gives "Playlist".
    EXPECT_EQ(loopStatus(true, true), std::string("Track"));
}

}  // namespace
}  // namespace orvina::media_controls

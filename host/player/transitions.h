// How one song gives way to the next, in plain numbers: the equal-power
// curves of a crossfade, when a crossfade begins, and when the next song of
// a gapless hand-over is really heard.
#pragma once

#include <cstdint>
#include <vector>

namespace orvina::player {

// A manual skip while crossfading is on fades this quickly.
inline constexpr double kSkipFadeSeconds = 0.25;
// The next song is opened this long before its crossfade begins, so that it
// is ready to sound at once.
inline constexpr double kCrossfadeLeadSeconds = 2;

struct FadePoint {
    double seconds = 0;  // from the start of the fade
    double gain = 0;     // linear
};

// Equal-power curves (sine and cosine of a quarter turn), whose powers add up
// to one at every moment: a linear ramp would dip by 3 dB in the middle.
// `steps` intervals, so steps + 1 points from 0 to `seconds`.
std::vector<FadePoint> fadeInCurve(double seconds, int steps = 32);
std::vector<FadePoint> fadeOutCurve(double seconds, int steps = 32);

// Where, in the current song's own time, a crossfade of `seconds` begins:
// never before the song's middle, so that a short song is heard at all.
// Negative when the song's length is unknown (a live stream): no crossfade.
double crossfadeStart(double songSeconds, double fadeSeconds);
// The crossfade's length once shortened to fit the song.
double crossfadeLength(double songSeconds, double fadeSeconds);

// How long until a song at `position` seconds, playing at `rate`, reaches
// its next whole second; never less than a twentieth of a second (a second
// that has just begun counts as reached), never more than a second.
double secondsToNextWholeSecond(double position, double rate);

// After a gapless hand-over the pipeline reports the next song's start
// (its stream began) a little before the sound card plays it: what it still
// plays is the end of the song before. The next song counts as heard once
// its own position moves, or once the longest a sound card holds has passed.
class SongChange {
public:
    static constexpr std::int64_t kLongestWaitMicroseconds = 1'500'000;

    // The next song's stream began at `nowMicroseconds`; the song before was
    // at `previousPosition` at `previousAt`.
    void begin(std::int64_t nowMicroseconds, double previousPosition, std::int64_t previousAt, double previousDuration);
    void clear() { pending_ = false; }
    bool pending() const { return pending_; }
    // Whether the next song is heard, given its reported position.
    bool heard(double nextPosition, std::int64_t nowMicroseconds) const;
    // The song before as it is still heard: its position moving on in real
    // time from where it was, never past its end.
    double previousPosition(std::int64_t nowMicroseconds, double rate) const;

private:
    bool pending_ = false;
    std::int64_t since_ = 0;
    std::int64_t positionAt_ = 0;
    double position_ = 0;
    double duration_ = 0;
};

}  // namespace orvina::player

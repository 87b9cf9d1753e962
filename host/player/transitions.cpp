/*
 * Computes fade gains and the times at which one song hands over to the next, from plain numbers,
 * with no clock or player of its own. SongChange keeps the old song's last known position from
 * begin() until clear(), so heard() and previousPosition() can be asked repeatedly with later
 * times.
 */
#include "host/player/transitions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvina::player {

namespace {

std::vector<FadePoint> curve(double seconds, int steps, bool rising) {
    steps = std::max(steps, 1);
    std::vector<FadePoint> points;
    points.reserve(static_cast<std::size_t>(steps) + 1);
    for (int index = 0; index <= steps; ++index) {
        double fraction = static_cast<double>(index) / steps;
        // Halfway, the angle is 45 degrees and both curves give about 0.707, whose squares add up
        // to 1.
        double angle = fraction * std::numbers::pi / 2;
        points.push_back({fraction * seconds, rising ? std::sin(angle) : std::cos(angle)});
    }
    // Exact ends: silence is silence, and full is full.
    points.front().gain = rising ? 0 : 1;
    points.back().gain = rising ? 1 : 0;
    return points;
}

}  // namespace

std::vector<FadePoint> fadeInCurve(double seconds, int steps) { return curve(seconds, steps, true); }
std::vector<FadePoint> fadeOutCurve(double seconds, int steps) { return curve(seconds, steps, false); }

double crossfadeLength(double songSeconds, double fadeSeconds) {
    // Written as !(x > 0) so that NaN is refused along with zero and negatives. A 10 second song
    // with an 8 second fade gets 5.
    if (!(songSeconds > 0) || !(fadeSeconds > 0)) return 0;
    return std::min(fadeSeconds, songSeconds / 2);
}

double crossfadeStart(double songSeconds, double fadeSeconds) {
    double length = crossfadeLength(songSeconds, fadeSeconds);
    if (length <= 0) return -1;
    return songSeconds - length;
}

void SongChange::begin(std::int64_t nowMicroseconds, double previousPosition, std::int64_t previousAt,
                       double previousDuration) {
    pending_ = true;
    since_ = nowMicroseconds;
    // Without a usable time for the old position, its movement is counted from now.
    positionAt_ = previousAt > 0 ? previousAt : nowMicroseconds;
    position_ = previousPosition;
    duration_ = previousDuration;
}

double secondsToNextWholeSecond(double position, double rate) {
    if (!std::isfinite(position) || position < 0) position = 0;
    if (!std::isfinite(rate) || rate <= 0) rate = 1;
    // At 12.4 seconds and rate 1.25 this is 0.6 / 1.25 = 0.48.
    double toNext = (std::floor(position) + 1 - position) / rate;
    return std::clamp(toNext, 0.05, 1.0);
}

bool SongChange::heard(double nextPosition, std::int64_t nowMicroseconds) const {
    if (!pending_) return false;
    return nextPosition > 0.001 || nowMicroseconds - since_ >= kLongestWaitMicroseconds;
}

double SongChange::previousPosition(std::int64_t nowMicroseconds, double rate) const {
    double moved = static_cast<double>(std::max<std::int64_t>(0, nowMicroseconds - positionAt_)) / 1e6 * rate;
    double position = position_ + moved;
    return duration_ > 0 ? std::min(position, duration_) : position;
}

}  // namespace orvina::player

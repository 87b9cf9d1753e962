/*
 * Cleans the page's report, estimates the playhead between reports and maps requests to a Command.
 * Reports and commands count in seconds, while the playhead and the seek functions work in integer
 * microseconds, so values convert at that border. Nothing here keeps state: the caller supplies
 * the clock and the Playhead, and a default Command (none) means the request is ignored.
 */
#include "media_controls/media_controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvina::media_controls {

namespace {

constexpr double kMicroseconds = 1e6;

// llround has no defined result for NaN or values out of range, so the seconds must be finite and
// bounded.
std::int64_t toMicroseconds(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * kMicroseconds)); }

double toSeconds(std::int64_t microseconds) { return static_cast<double>(microseconds) / kMicroseconds; }

}  // namespace

PlaybackReport sanitisedReport(PlaybackReport report) {
    // A day is far beyond any song; larger numbers would overflow microseconds.
    constexpr double kLongest = 24 * 60 * 60;
    if (!std::isfinite(report.duration) || report.duration < 0 || report.duration > kLongest) report.duration = 0;
    if (!std::isfinite(report.position) || report.position < 0) report.position = 0;
    // Needs the duration already cleaned above: it is the upper limit unless it is 0, when a day
    // is.
    report.position = std::min(report.position, report.duration > 0 ? report.duration : kLongest);
    report.volume = std::isfinite(report.volume) ? std::clamp(report.volume, 0.0, 1.0) : 1.0;
    report.rate = std::isfinite(report.rate) && report.rate > 0 ? std::clamp(report.rate, kMinimumRate, kMaximumRate)
                                                                : 1.0;
    return report;
}

std::int64_t Playhead::positionAt(std::int64_t now) const {
    double seconds = report.position;
    // With position 10, rate 1.5 and a report 4 s old, this gives 10 + 4 * 1.5 = 16 s. A `now`
    // before the report adds nothing.
    if (report.playing && now > reportedAt) seconds += toSeconds(now - reportedAt) * report.rate;
    std::int64_t position = toMicroseconds(seconds);
    std::int64_t songLength = length();
    return songLength > 0 ? std::min(position, songLength) : position;
}

std::int64_t Playhead::length() const { return toMicroseconds(report.duration); }

Command seekBy(const Playhead& playhead, bool selected, std::int64_t offsetMicroseconds, std::int64_t now) {
    if (!playhead.canSeek(selected)) return {};
    // Saturating, so that an offset near the limits of the type cannot wrap.
    std::int64_t position = playhead.positionAt(now);
    constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
    // Only a positive offset needs the check, since adding a negative one to a position of zero or
    // more cannot wrap.
    std::int64_t target =
        offsetMicroseconds > 0 && position > kLatest - offsetMicroseconds ? kLatest : position + offsetMicroseconds;
    // A target exactly at the end still seeks. At 170 s of 180, +10 s seeks to 180 and +11 s gives
    // next.
    if (target > playhead.length()) return {Command::Kind::next, 0};
    return {Command::Kind::seek, toSeconds(std::max<std::int64_t>(target, 0))};
}

Command seekTo(const Playhead& playhead, bool selected, bool sameTrack, std::int64_t positionMicroseconds) {
    if (!playhead.canSeek(selected) || !sameTrack) return {};
    if (positionMicroseconds < 0 || positionMicroseconds > playhead.length()) return {};
    return {Command::Kind::seek, toSeconds(positionMicroseconds)};
}

Command rateRequest(double rate) {
    // Tested before the range, which would otherwise drop 0 as below kMinimumRate.
    if (rate == 0) return {Command::Kind::pause, 0};
    if (!std::isfinite(rate) || rate < kMinimumRate || rate > kMaximumRate) return {};
    return {Command::Kind::rate, rate};
}

Command volumeRequest(double volume) {
    if (!std::isfinite(volume)) return {};
    return {Command::Kind::volume, std::clamp(volume, 0.0, 1.0)};
}

Command loopStatusRequest(std::string_view status) {
    if (status == "None") return {Command::Kind::repeat, 0};
    if (status == "Playlist") return {Command::Kind::repeat, 1};
    if (status == "Track") return {Command::Kind::repeat, 2};
    return {};
}

const char* loopStatus(bool repeat, bool repeatOne) {
    // Tested first because `repeat` may be set at the same time.
    if (repeatOne) return "Track";
    return repeat ? "Playlist" : "None";
}

}  // namespace orvina::media_controls

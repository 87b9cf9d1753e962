// Loudness normalisation's arithmetic: a song's gains as ReplayGain tags give
// them or as Orvina measured them (EBU R128 loudness, kept in song details),
// and the one gain the player applies for the listener's mode and pre-amp,
// held down so that the song's known peak never clips.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "host/player/playback_settings.h"

namespace orvina::player {

// ReplayGain 2's reference loudness: a gain brings a song to this level.
inline constexpr double kReferenceLufs = -18;
// Opus's R128 gains are relative to −23 LUFS.
inline constexpr double kOpusReferenceLufs = -23;

struct SongGains {
    std::optional<double> trackGainDb;
    std::optional<double> trackPeak;  // linear, 1 is full scale
    std::optional<double> albumGainDb;
    std::optional<double> albumPeak;

    bool any() const { return trackGainDb || albumGainDb; }
    bool operator==(const SongGains&) const = default;
};

struct AppliedGain {
    double linear = 1;

    bool operator==(const AppliedGain&) const = default;
};

// Tags win over measurement; album mode falls back to the track's gain and
// track mode to the album's. A song without any gain plays as it is (the
// pre-amp is for songs whose loudness is known). Clipping is prevented by
// the gain itself: it never lifts the song's known peak above full scale,
// and a song whose peak is not known is never lifted at all (a limiter
// would change every loud sample, gain or not).
AppliedGain appliedGain(Normalisation mode, const SongGains& tags, const SongGains& measured, double preAmpDb);

// The gain that brings a measured integrated loudness to the reference.
double gainForLoudness(double lufs);

// An Opus R128_TRACK_GAIN or R128_ALBUM_GAIN value: a signed integer of
// 1/256 dB relative to −23 LUFS, as ReplayGain's gain in dB; none for text
// that is not such a number.
std::optional<double> gainFromR128(std::string_view value);

// A song's measured loudness and its length, for an album's loudness.
struct MeasuredLoudness {
    double lufs = 0;
    double seconds = 0;
    double peak = 0;
};

// An album's loudness from its songs' measurements: their power averaged
// over time (close to measuring the album as one programme, without the
// album-wide gate), and the largest peak. None without a song of length.
struct AlbumLoudness {
    double lufs = 0;
    double peak = 0;
};
std::optional<AlbumLoudness> albumLoudness(const std::vector<MeasuredLoudness>& songs);

// A measured song's gains, and its album's when known. Gains are held
// within −24…+12 dB, so that a song all but silent is not raised to a roar.
SongGains measuredGains(const MeasuredLoudness& song, const std::optional<AlbumLoudness>& album);
inline constexpr double kLowestMeasuredGainDb = -24;
inline constexpr double kHighestMeasuredGainDb = 12;

// What a look at a song's audio found: its tags carry ReplayGain (the
// player reads them from the stream), or it was measured, or it could not
// be decoded.
struct LoudnessResult {
    enum class Kind { tags, measured, unreadable };
    Kind kind = Kind::unreadable;
    MeasuredLoudness measured;
};

}  // namespace orvina::player

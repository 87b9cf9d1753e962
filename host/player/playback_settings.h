// The listener's playback settings as the page sends them (Settings →
// "Playback"): gapless, loudness normalisation and its pre-amp, crossfade and
// the equalizer. The page keeps them in its own record and sends them whole
// at start and on every change; the host keeps nothing on disk.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvina::player {

// How a song's loudness is evened out. The page resolves its "automatic"
// choice (album gain while the queue is one album in order) per song, so the
// host only ever hears of these three.
enum class Normalisation { off, track, album };

inline constexpr std::size_t kEqualizerBands = 10;
// Centres of the ten bands, in hertz, an octave apart.
inline constexpr std::array<double, kEqualizerBands> kEqualizerCentres = {31,   62,   125,  250,  500,
                                                                          1000, 2000, 4000, 8000, 16000};
inline constexpr double kEqualizerLimitDb = 12;
inline constexpr double kPreAmpLimitDb = 6;  // the normalisation's pre-amp
inline constexpr double kShortestCrossfade = 1;
inline constexpr double kLongestCrossfade = 12;

struct Equalizer {
    bool enabled = false;
    double preAmpDb = 0;  // before the bands, −12…+12 dB
    std::array<double, kEqualizerBands> bandsDb{};

    // Whether it changes the sound at all: off, or on with everything at 0 dB.
    bool flat() const;
    bool operator==(const Equalizer&) const = default;
};

struct PlaybackSettings {
    bool gapless = true;
    Normalisation normalisation = Normalisation::off;
    double preAmpDb = 0;          // added to every song's gain, −6…+6 dB
    double crossfadeSeconds = 0;  // 0: off; else 1…12
    Equalizer equalizer;

    bool operator==(const PlaybackSettings&) const = default;
};

// The page's JSON text: {"gapless", "normalisation": "off"|"track"|"album",
// "preAmp", "crossfade", "equalizer": {"enabled", "preAmp", "bands": [10]}}.
// Every member may be missing (its default stands); numbers out of range are
// brought into it; a member of the wrong type, or text that is not such an
// object, is an error and changes nothing.
Result<PlaybackSettings> parsePlaybackSettings(std::string_view text);

// "off", "track", "album"; anything else is an error.
Result<Normalisation> parseNormalisation(std::string_view text);

}  // namespace orvina::player

// The chain every song goes through between its decoder and the sound card:
// tempo (pitch kept when the rate is not 1), the song's gain, the ten-band
// equalizer and the fade of a crossfade. Each stage passes the audio through
// untouched, in the decoder's own sample format, while it has nothing to do,
// so that a song without normalisation, with the equalizer flat and no fade
// costs no more than it did without them.
#pragma once

#include <vector>

#include <gst/gst.h>

#include "common/base/result.h"
#include "host/player/playback_settings.h"
#include "host/player/song_gains.h"
#include "host/player/transitions.h"

namespace orvina::player {

struct FilterBin {
    GstElement* bin = nullptr;  // floating until playbin3 takes it as its audio-filter
    GstElement* gain = nullptr;
    GstElement* equalizer = nullptr;
    GstElement* fade = nullptr;
};

// Every element of the chain, or an error that names the plugin missing.
Result<FilterBin> makeFilterBin();

// The song's gain times the equalizer's pre-amp. Any thread.
void setGain(const FilterBin& filters, const AppliedGain& gain, const Equalizer& equalizer);

// The bands' centres, widths and gains (0 dB for all while off). Any thread.
void setEqualizer(const FilterBin& filters, const Equalizer& equalizer);

// The fade follows `points` from `start` (nanoseconds of the song's own
// stream time) on, replacing any fade in progress; before that it keeps the
// level it has.
void startFade(const FilterBin& filters, GstClockTime start, const std::vector<FadePoint>& points);
// No fade: the level stays at `level` (1 is full).
void endFade(const FilterBin& filters, double level);

}  // namespace orvina::player

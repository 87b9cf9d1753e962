// What Orvina knows of a library song's loudness, for the player's
// normalisation: its ReplayGain tags say it (the player reads them from the
// stream itself), or Orvina measured it once (EBU R128 over the decoded
// audio), or the audio could not be decoded. Kept in details.sqlite, never
// in the audio file, whose bytes and id stay as they are.
#pragma once

#include <string_view>

namespace orvina {

struct SongLoudness {
    enum class Source { tags, measured, unreadable };
    Source source = Source::measured;
    double lufs = 0;     // integrated loudness; measured songs only
    double peak = 0;     // largest sample, 1 is full scale; measured songs only
    double seconds = 0;  // how long the decoded audio was

    bool operator==(const SongLoudness&) const = default;
};

std::string_view loudnessSourceName(SongLoudness::Source source);

}  // namespace orvina

// The desktop's media controls as the portable code sees them: the page's
// playback report (position, duration, rate, volume, shuffle and repeat), the
// playhead that the controls read between two reports, and the rules that
// turn the controls' requests into commands for the page. The controls
// themselves (MPRIS on the session bus) live in media_controls/gtk/mpris.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvina::media_controls {

// The playback rates the controls offer; the page's player supports them all.
inline constexpr double kMinimumRate = 0.5;
inline constexpr double kMaximumRate = 2.0;

struct PlaybackReport {
    double position = 0;  // seconds into the song
    double duration = 0;  // seconds; 0 while unknown (metadata not loaded yet, a live stream)
    double rate = 1;
    double volume = 1;  // 0 to 1
    bool playing = false;
    bool shuffle = false;
    bool repeat = false;  // the queue wraps (also while the song alone repeats)
    bool seeked = false;  // the playhead jumped (a seek), rather than moved on by playing
    bool repeatOne = false;  // the song's own end plays it again
    bool stopped = false;    // stopped: the song waits at its start

    bool operator==(const PlaybackReport&) const = default;
};

// The report with every value usable: an unusable or negative duration is
// unknown (0), the position lies within the song, the volume within 0 to 1
// and the rate within the offered range (1 when it was unusable).
PlaybackReport sanitisedReport(PlaybackReport report);

// The playhead as the controls see it: the last report and when it arrived
// (monotonic microseconds). While playing it moves on at the reported rate.
struct Playhead {
    PlaybackReport report;
    std::int64_t reportedAt = 0;

    // Microseconds into the song at `now`, never past its known length.
    std::int64_t positionAt(std::int64_t now) const;
    // The song's length in microseconds; 0 while unknown.
    std::int64_t length() const;
    // Seeking needs a song whose length is known.
    bool canSeek(bool selected) const { return selected && length() > 0; }
};

// What a request of the controls asks of the page.
struct Command {
    enum class Kind { none, seek, next, pause, rate, volume, repeat };
    Kind kind = Kind::none;
    double value = 0;  // seconds for seek, the rate, the volume; for repeat 0 off, 1 the queue, 2 the song

    bool operator==(const Command&) const = default;
};

// Seek(offset): relative to the current position; before the start means
// the start, past the end means the next song.
Command seekBy(const Playhead& playhead, bool selected, std::int64_t offsetMicroseconds, std::int64_t now);

// SetPosition(track, position): only for the current track (`sameTrack`) and
// a position within the song; anything else is ignored.
Command seekTo(const Playhead& playhead, bool selected, bool sameTrack, std::int64_t positionMicroseconds);

// Setting Rate: 0 pauses; a rate outside the offered range is ignored.
Command rateRequest(double rate);

// Setting Volume: clamped into 0 to 1; an unusable number is ignored.
Command volumeRequest(double volume);

// LoopStatus: "None", "Playlist" (the queue) and "Track" (the song alone)
// are the page's three repeat modes; other texts are ignored.
Command loopStatusRequest(std::string_view status);

// The LoopStatus that shows the page's repeat.
const char* loopStatus(bool repeat, bool repeatOne);

// What the controls show of a song beyond its title and artist. The texts
// name the song they belong to, so that they go with it only.
struct SongDetails {
    std::string title;
    std::string artist;
    std::string album;
    std::string albumArtist;
    std::string genre;
    int track = 0;  // 0 when unknown
    int disc = 0;
    std::string url;  // file:// of the library's copy, or the stream's address

    bool operator==(const SongDetails&) const = default;
};

}  // namespace orvina::media_controls

// The desktop's media controls as the host sees them: the platform's
// entries, registered by the app at start-up, and the operations that call
// them. Without registered entries (tools, tests) a report goes nowhere.
#pragma once

#include <cstdint>

#include "floating/presentation.h"
#include "media_controls/media_controls.h"

namespace orvina::media_controls {

struct Entries {
    void (*song)(std::int32_t playing, std::int32_t selected, const char* title, const char* artist,
                 const char* coverPath) = nullptr;  // orvinaMediaControls
    void (*playback)(double position, double duration, double rate, double volume, std::int32_t playing,
                     std::int32_t shuffle, std::int32_t repeat, std::int32_t seeked, std::int32_t repeatOne,
                     std::int32_t stopped) = nullptr;                                   // orvinaMediaPlayback
    void (*songNotifications)(std::int32_t enabled) = nullptr;                          // orvinaSongNotifications
    void (*songDetails)(const char* title, const char* artist, const char* album, const char* albumArtist,
                        const char* genre, std::int32_t track, std::int32_t disc,
                        const char* url) = nullptr;  // orvinaMediaSongDetails
};

// May be called again (tests register fakes); each entry is replaced at once.
void registerEntries(const Entries& entries);

// The song and play state of the floating player's state: the controls show
// the same song as the floating player.
void showSong(const notchState& state);

// Hands the page's playback report, made usable first, to the controls.
void reportPlayback(const PlaybackReport& report);

// Turns the desktop notification on a song change on or off.
void setSongNotifications(bool enabled);

// The playing song's album, numbers, genre and address, for the controls.
void showSongDetails(const SongDetails& details);

}  // namespace orvina::media_controls

// The plain entries between the host and the desktop's media controls, in
// the manner of the floating player's (floating/player_entries.h): integers
// and zero-terminated UTF-8 texts, callable from any thread, returning at
// once. The platform entries are defined by media_controls/gtk/ and reach the
// portable code through the registration of native_controls.h;
// orvinaMediaCommand is defined in media_command.cpp and reaches the
// platform files through their own registration (media_controls/gtk/command_route.h).
#pragma once

#include <cstdint>

extern "C" {

// The desktop's media controls (media keys, sound menus, lock screens). The
// web view does not publish the page's media session to the desktop, so the
// host publishes Orvina as a player itself, fed by the same states as the
// floating player; their commands come back through orvinaNotchAction and
// orvinaMediaCommand. The texts are not kept after the call.
void orvinaMediaControls(std::int32_t playing, std::int32_t selected, const char* title, const char* artist,
                         const char* coverPath);

// The page's playback report for the desktop's media controls: seconds into
// the song, its length (0 unknown), rate, volume (0 to 1) and flags (1 or 0).
// Sent on a change and at a seek, never per frame: the controls move the
// position on themselves while playing.
void orvinaMediaPlayback(double position, double duration, double rate, double volume, std::int32_t playing,
                         std::int32_t shuffle, std::int32_t repeat, std::int32_t seeked, std::int32_t repeatOne,
                         std::int32_t stopped);

// What the controls show of the song named by `title` and `artist` beyond
// them: album, album artist, genre, track and disc numbers (0 unknown) and
// its address. The texts are not kept after the call.
void orvinaMediaSongDetails(const char* title, const char* artist, const char* album, const char* albumArtist,
                            const char* genre, std::int32_t track, std::int32_t disc, const char* url);

// Whether the desktop shows a notification when another song starts.
void orvinaSongNotifications(std::int32_t enabled);

// A request of the desktop's media controls, for the page: "play", "pause",
// "stop", "seek" (value in seconds), "volume" (0 to 1), "rate", "shuffle"
// (value 1 or 0) and "repeat" (0 off, 1 the queue, 2 the song). It becomes
// the page event "orvina:media"; "quit" closes Orvina as its window's close
// does (media_command.h); other actions are ignored.
void orvinaMediaCommand(const char* action, double value);
}

// The plain entries between the host and the native floating player. They
// take integers and zero-terminated UTF-8 texts, may be called from any
// thread and return at once: the platform entries copy their arguments and
// queue the work on the main thread, and the action entry hands its work to a
// background task. The platform entries are defined by the platform files
// (floating/gtk/) and reach the portable code only through the registration
// of native_player.h; the action entry is defined in actions.cpp and reaches
// the platform files only through their own registration (floating/gtk/player_window.h).
#pragma once

#include <cstdint>

extern "C" {

// Shows, updates or (enabled 0) hides the floating player's window. Null texts
// count as empty ("top" for the edge). The pointers are not kept after the call.
void orvinaNotch(std::int32_t enabled, std::int32_t playing, std::int32_t selected, const char* edge,
                 const char* title, const char* artist, const char* coverPath);

// Expands the shown window and gives it the keyboard focus.
void orvinaFocusNotch(void);

// A button or menu item of the floating player, or a command of the desktop's
// media controls, was used: 0 previous, 1 play or pause, 2 next, 3 open the
// main window. Other codes are ignored.
void orvinaNotchAction(std::int32_t code);

// The desktop's media controls (media keys, sound menus, lock screens). The
// web view does not publish the page's media session to the desktop, so the
// host publishes Orvina as a player itself, fed by the same states as the
// floating player; their commands come back through orvinaNotchAction. Same
// texts as orvinaNotch receives.
void orvinaMediaControls(std::int32_t playing, std::int32_t selected, const char* title, const char* artist,
                         const char* coverPath);

// The page's playback report for the desktop's media controls: seconds into
// the song, its length (0 unknown), rate, volume (0 to 1) and flags (1 or 0).
// Sent on a change and at a seek, never per frame: the controls move the
// position on themselves while playing.
void orvinaMediaPlayback(double position, double duration, double rate, double volume, std::int32_t playing,
                         std::int32_t shuffle, std::int32_t repeat, std::int32_t seeked);

// Whether the desktop shows a notification when another song starts.
void orvinaSongNotifications(std::int32_t enabled);

// A request of the desktop's media controls, for the page: "play", "pause",
// "seek" (value in seconds), "volume" (0 to 1), "rate", "shuffle" and
// "repeat" (value 1 or 0). It becomes the page event "orvina:media"; other
// actions are ignored. Defined in actions.cpp, like orvinaNotchAction.
void orvinaMediaCommand(const char* action, double value);

// The floating player's menu asks for its settings: the main window is
// restored and shown, and the page event "orvina:settings" with the single
// argument "floating-player" opens them. Defined in actions.cpp.
void orvinaPlayerSettings(void);
}

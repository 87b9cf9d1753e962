// The plain entries between the host and the native floating player. They
// take integers and zero-terminated UTF-8 texts, may be called from any
// thread and return at once: the platform entries copy their arguments and
// queue the work on the main thread, and the action entries hand their work
// to a background task. The platform entries are defined by the platform
// files (floating/gtk/window.cpp) and reach the portable code only through
// the registration of native_player.h; the action entries are defined in
// actions.cpp and reach the platform files only through their own
// registration (floating/gtk/action_route.h).
#pragma once

#include <cstdint>

extern "C" {

// Shows, updates or (enabled 0) hides the floating player's window. Null texts
// count as empty ("top" for the edge). The pointers are not kept after the call.
void orvinaNotch(std::int32_t enabled, std::int32_t playing, std::int32_t selected, const char* edge,
                 const char* title, const char* artist, const char* coverPath);

// Expands the shown window and gives it the keyboard focus.
void orvinaFocusNotch(void);

// One of the page's own dialogs has opened (open 1) or the last has closed
// (0): the window hides while one is open, as it does for the app's native dialogs.
void orvinaNotchPageDialog(std::int32_t open);

// 1 when the desktop lets the window stay above other windows (X11; Wayland
// with a layer shell), 0 where it cannot (GNOME and weston on Wayland). The
// answer comes from the main thread: called from another, it waits for it.
std::int32_t orvinaFloatingPlayerFloats(void);

// A button or menu item of the floating player, or a command of the desktop's
// media controls, was used: 0 previous, 1 play or pause, 2 next, 3 open the
// main window. Other codes are ignored.
void orvinaNotchAction(std::int32_t code);

// The floating player's menu asks for its settings: the main window is
// restored and shown, and the page event "orvina:settings" with the single
// argument "floating-player" opens them.
void orvinaFloatingPlayerSettings(void);
}

// The native floating player as the portable code sees it: the platform's
// entries, registered by the app at start-up, and the two operations of the
// presentation that call them. Without registered entries (tools, tests) a
// state simply goes nowhere.
#pragma once

#include <cstdint>

#include "media_controls/media_controls.h"
#include "floating/presentation.h"

namespace orvina {

struct NativePlayerEntries {
    void (*show)(std::int32_t enabled, std::int32_t playing, std::int32_t selected, const char* edge,
                 const char* title, const char* artist, const char* coverPath) = nullptr;  // orvinaNotch
    void (*focus)() = nullptr;                                                            // orvinaFocusNotch
    void (*mediaControls)(std::int32_t playing, std::int32_t selected, const char* title, const char* artist,
                          const char* coverPath) = nullptr;  // orvinaMediaControls
    void (*playback)(double position, double duration, double rate, double volume, std::int32_t playing,
                     std::int32_t shuffle, std::int32_t repeat, std::int32_t seeked) = nullptr;  // orvinaMediaPlayback
    void (*songNotifications)(std::int32_t enabled) = nullptr;                          // orvinaSongNotifications
};

// May be called again (tests register fakes); each entry is replaced at once.
void registerNativePlayer(const NativePlayerEntries& entries);

// Hands a state to the floating player's window and to the desktop's media
// controls, which show the same state. Only copies and queues.
void showNativeNotch(const notchState& state);

// Expands the floating player's window and gives it the keyboard focus.
void focusNativeNotch();

// Hands the page's playback report, made usable first, to the desktop's media controls.
void reportPlayback(const media::PlaybackReport& report);

// Turns the desktop notification on a song change on or off.
void setSongNotifications(bool enabled);

}  // namespace orvina

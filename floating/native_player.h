// The native floating player as the portable code sees it: the platform's
// entries, registered by the app at start-up, and the two operations of the
// presentation that call them. Without registered entries (tools, tests) a
// state simply goes nowhere.
#pragma once

#include <cstdint>

#include "floating/presentation.h"

namespace orvina {

struct FloatingPlayerEntries {
    void (*show)(std::int32_t enabled, std::int32_t playing, std::int32_t selected, const char* edge,
                 const char* title, const char* artist, const char* coverPath) = nullptr;  // orvinaNotch
    void (*focus)() = nullptr;                                                            // orvinaFocusNotch
    void (*pageDialog)(std::int32_t open) = nullptr;                                      // orvinaNotchPageDialog
    std::int32_t (*floats)() = nullptr;  // orvinaFloatingPlayerFloats
};

// May be called again (tests register fakes); each entry is replaced at once.
void registerFloatingPlayer(const FloatingPlayerEntries& entries);

// Hands a state to the floating player's window. Only copies and queues.
void showNativeNotch(const notchState& state);

// Expands the floating player's window and gives it the keyboard focus.
void focusFloatingPlayer();

// One of the page's own dialogs is open (or none is): the floating player
// keeps out of its way while one is.
void setPageDialogOpen(bool open);

// Whether the desktop lets the floating player stay above other windows
// (true without registered entries). May wait a moment for the main thread:
// never call it from there.
bool floatingPlayerFloats();

}  // namespace orvina

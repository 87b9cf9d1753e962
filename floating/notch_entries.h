// The three plain entries between the host and the native panel code. They
// take integers and zero-terminated UTF-8 texts, may be called from any
// thread and return at once: the panel entries copy their arguments and queue
// the work on the main thread, and the action entry hands its work to a
// background task.
#pragma once

#include <cstdint>

extern "C" {

// Shows, updates or (enabled 0) hides the floating panel. Null texts count as
// empty ("top" for the edge). The pointers are not kept after the call.
void orvinaNotch(std::int32_t enabled, std::int32_t playing, std::int32_t selected, const char* edge,
                 const char* title, const char* artist, const char* coverPath);

// Expands the shown panel and gives it the keyboard focus.
void orvinaFocusNotch(void);

// A panel button or menu item was used: 0 previous, 1 play or pause, 2 next,
// 3 open the main window. Other codes are ignored.
void orvinaNotchAction(std::int32_t code);

}

// The way back from the floating player to the page: its actions become the
// page event "orvina:notch", and "open" restores the main window natively.
// The action entry orvinaNotchAction (player_entries.h) is defined here.
#pragma once

#include <string>

#include "shell/shell.h"

namespace orvina {

// Publishes the application context that actions go to. The app calls it
// from the shell's start-up callback; until then (and after a null) every
// action is dropped, not replayed.
void publishNotchActionContext(shell::Context* context);
shell::Context* publishedNotchActionContext();

// Emits "orvina:notch" with the single argument `action` from a background
// task, through the published context. Dropped while none is published.
void notchAction(const std::string& action);

}  // namespace orvina

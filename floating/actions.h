// The way back from the floating player and the desktop's media controls to
// the page: the player's actions become the page event "orvina:notch", "open"
// restores the main window natively, and the media controls' requests become
// the page event "orvina:media". The entries orvinaNotchAction and
// orvinaMediaCommand (player_entries.h) are defined here.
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

// Emits "orvina:media" for a request of the media controls, from a
// background task: ["play"], ["pause"], ["seek", seconds], ["volume", 0 to 1],
// ["rate", rate], ["shuffle", flag] or ["repeat", flag]. Other actions and
// unusable numbers are dropped, as is everything while no context is published.
void mediaCommand(const std::string& action, double value);

}  // namespace orvina

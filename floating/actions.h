// The way back from the floating player to the page: the player's actions
// become the page event "orvina:notch" and "open" restores the main window
// natively. The entries orvinaNotchAction and orvinaFloatingPlayerSettings
// (player_entries.h) are defined here. Whatever else sends the page events
// from the main thread (the desktop's media controls) goes through
// sendPageEvent, on the same published context.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace orvina {

// Publishes the application context that actions go to. The app calls it
// from the shell's start-up callback; until then (and after a null) every
// action is dropped, not replayed.
void publishActionContext(shell::Context* context);
shell::Context* publishedActionContext();

// Emits the page event `name` with `arguments` (a JSON array) from a
// background task, through the published context, so that the main thread
// never waits for the page. Dropped while no context is published, and when
// no thread can be had (as a click on a busy window would be lost).
void sendPageEvent(const std::string& name, nlohmann::json arguments);

// Emits "orvina:notch" with the single argument `action`.
void notchAction(const std::string& action);

}  // namespace orvina

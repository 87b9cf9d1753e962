// The media controls' requests for the page: each becomes the page event
// "orvina:media", sent the way the floating player sends its actions
// (floating/actions.h). orvinaMediaCommand (entries.h) is defined here.
#pragma once

#include <functional>
#include <string>

namespace orvina::media_controls {

// Emits "orvina:media" for a request of the media controls, from a
// background task: ["play"], ["pause"], ["stop"], ["seek", seconds],
// ["volume", 0 to 1], ["rate", rate], ["shuffle", flag] or ["repeat", "off" |
// "all" | "one"]. "quit" runs the quit hook instead. Other actions and
// unusable numbers are dropped, as is everything while no context is published.
void mediaCommand(const std::string& action, double value);

// What "quit" does: the app closes its window, as the window's close button
// would. Set once at start; without it "quit" is dropped.
void setQuitHook(std::function<void()> quit);

}  // namespace orvina::media_controls

// The media controls' requests for the page: each becomes the page event
// "orvina:media", sent the way the floating player sends its actions
// (floating/actions.h). orvinaMediaCommand (entries.h) is defined here.
#pragma once

#include <string>

namespace orvina::media_controls {

// Emits "orvina:media" for a request of the media controls, from a
// background task: ["play"], ["pause"], ["seek", seconds], ["volume", 0 to 1],
// ["rate", rate], ["shuffle", flag] or ["repeat", flag]. Other actions and
// unusable numbers are dropped, as is everything while no context is published.
void mediaCommand(const std::string& action, double value);

}  // namespace orvina::media_controls

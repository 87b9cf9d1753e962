// Where the media controls send their requests for the page (play, pause,
// seek, volume, rate, shuffle, repeat): the app registers orvinaMediaCommand
// at start-up; the GTK suite registers a recorder. Until an entry is
// registered, requests are dropped. The controls' transport requests (next,
// previous, play or pause, open) go the floating player's way instead
// (floating/gtk/action_route.h).
#pragma once

namespace orvina::media_controls {

using MediaCommandEntry = void (*)(const char* action, double value);

void registerMediaCommandEntry(MediaCommandEntry entry);

// Calls the registered entry, if any. Returns at once: the entry hands its
// work to a background task.
void sendMediaCommand(const char* action, double value = 0);

}  // namespace orvina::media_controls

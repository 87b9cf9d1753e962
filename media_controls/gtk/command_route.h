// Where the media controls send their requests for the page (play, pause,
// seek, volume, rate, shuffle, repeat): the app registers orvinaMediaCommand
// at start-up; the GTK suite registers a recorder. Until an entry is
// registered, requests are dropped. The controls' transport requests (next,
// previous, play or pause, open) go the floating player's way instead
// (floating/gtk/action_route.h).
#pragma once

#include <string>
#include <vector>

namespace orvina::media_controls {

using MediaCommandEntry = void (*)(const char* action, double value);

void registerMediaCommandEntry(MediaCommandEntry entry);

// Calls the registered entry, if any. Returns at once: the entry hands its
// work to a background task.
void sendMediaCommand(const char* action, double value = 0);

// Where the controls' OpenUri goes (a file:// address to import and play):
// the app registers its entry at start-up, which returns at once. Until one
// is registered, addresses are dropped.
using OpenUriEntry = void (*)(const char* uri);
void registerOpenUriEntry(OpenUriEntry entry);
void sendOpenUri(const char* uri);

// The media types OpenUri takes, for SupportedMimeTypes; set at start-up.
void setOpenableMediaTypes(std::vector<std::string> types);
std::vector<std::string> openableMediaTypes();

}  // namespace orvina::media_controls

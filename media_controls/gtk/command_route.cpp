#include "media_controls/gtk/command_route.h"

#include <atomic>

namespace orvina::media_controls {

namespace {
std::atomic<MediaCommandEntry> registered{nullptr};
}  // namespace

void registerMediaCommandEntry(MediaCommandEntry entry) { registered.store(entry); }

void sendMediaCommand(const char* action, double value) {
    if (MediaCommandEntry entry = registered.load()) entry(action, value);
}

}  // namespace orvina::media_controls

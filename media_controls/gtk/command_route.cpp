/*
 * Holds the entries and the media types that the app registers, and passes each request on to the
 * entry set at that moment, or drops it.
 */
#include "media_controls/gtk/command_route.h"

#include <atomic>
#include <mutex>

namespace orvina::media_controls {

namespace {
std::atomic<MediaCommandEntry> registered{nullptr};
std::atomic<OpenUriEntry> openUri{nullptr};
// Guards `openable`, which unlike the two entry pointers cannot be swapped atomically.
std::mutex openableMu;
std::vector<std::string> openable;
}  // namespace

void registerMediaCommandEntry(MediaCommandEntry entry) { registered.store(entry); }

void sendMediaCommand(const char* action, double value) {
    // Loaded once, so the pointer tested is the pointer called even if another is registered
    // meanwhile.
    if (MediaCommandEntry entry = registered.load()) entry(action, value);
}

}  // namespace orvina::media_controls

namespace orvina::media_controls {

void registerOpenUriEntry(OpenUriEntry entry) { openUri.store(entry); }

void sendOpenUri(const char* uri) {
    if (OpenUriEntry entry = openUri.load()) entry(uri);
}

void setOpenableMediaTypes(std::vector<std::string> types) {
    std::lock_guard lock(openableMu);
    openable = std::move(types);
}

std::vector<std::string> openableMediaTypes() {
    std::lock_guard lock(openableMu);
    // The copy is made before the lock is released.
    return openable;
}

}  // namespace orvina::media_controls

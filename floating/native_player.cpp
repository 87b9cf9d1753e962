/*
 * Forwards the portable code's calls to platform functions held in atomics, which are null until
 * registration fills them. Each forwarder loads its pointer once, then tests and calls that copy,
 * so a registration on another thread cannot change it in between.
 */
#include "floating/native_player.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvina {

namespace {

std::atomic<decltype(FloatingPlayerEntries::show)> showEntry{nullptr};
std::atomic<decltype(FloatingPlayerEntries::focus)> focusEntry{nullptr};
std::atomic<decltype(FloatingPlayerEntries::pageDialog)> pageDialogEntry{nullptr};
std::atomic<decltype(FloatingPlayerEntries::floats)> floatsEntry{nullptr};

// The size plus one includes the terminating zero. Returns null when memory runs out; the caller
// releases the copy with std::free.
char* copyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// Four separate stores: a concurrent caller may meet new and old entries side by side.
void registerFloatingPlayer(const FloatingPlayerEntries& entries) {
    showEntry.store(entries.show);
    focusEntry.store(entries.focus);
    pageDialogEntry.store(entries.pageDialog);
    floatsEntry.store(entries.floats);
}

void showNativeNotch(const notchState& state) {
    auto show = showEntry.load();
    if (!show) return;
    char* edge = copyText(state.edge);
    char* title = copyText(state.title);
    char* artist = copyText(state.artist);
    char* cover = copyText(state.cover);
    show(state.enabled ? 1 : 0, state.playing ? 1 : 0, state.selected ? 1 : 0, edge, title, artist, cover);
    // The copies end here, so the entry must have taken what it needs before returning.
    std::free(cover);
    std::free(artist);
    std::free(title);
    std::free(edge);
}

void focusFloatingPlayer() {
    if (auto focus = focusEntry.load()) focus();
}

void setPageDialogOpen(bool open) {
    if (auto pageDialog = pageDialogEntry.load()) pageDialog(open ? 1 : 0);
}

bool floatingPlayerFloats() {
    auto floats = floatsEntry.load();
    return !floats || floats() != 0;
}

}  // namespace orvina

/*
 * Forwards player states, playback reports and settings to platform functions held in process-wide
 * atomic pointers, turning flags into 1 or 0. Registration fills the pointers; while one is null,
 * calls meant for it are dropped, not kept for later. Each forwarder loads a pointer once into a
 * local, so the null check and the call use the same function even if another thread registers in
 * between.
 */
#include "floating/native_player.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace orvina {

namespace {

std::atomic<decltype(NativePlayerEntries::show)> showEntry{nullptr};
std::atomic<decltype(NativePlayerEntries::focus)> focusEntry{nullptr};
std::atomic<decltype(NativePlayerEntries::mediaControls)> mediaControlsEntry{nullptr};
std::atomic<decltype(NativePlayerEntries::playback)> playbackEntry{nullptr};
std::atomic<decltype(NativePlayerEntries::songNotifications)> songNotificationsEntry{nullptr};

// The caller must free the result, which is null when memory runs out. The extra byte holds the
// terminator: "top" takes 4.
char* copyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// The stores are separate, so a concurrent caller may meet new and old entries mixed. A null field
// unregisters its entry.
void registerNativePlayer(const NativePlayerEntries& entries) {
    showEntry.store(entries.show);
    focusEntry.store(entries.focus);
    mediaControlsEntry.store(entries.mediaControls);
    playbackEntry.store(entries.playback);
    songNotificationsEntry.store(entries.songNotifications);
}

void showNativeNotch(const notchState& state) {
    auto show = showEntry.load();
    auto mediaControls = mediaControlsEntry.load();
    if (!show && !mediaControls) return;
    char* edge = copyText(state.edge);
    char* title = copyText(state.title);
    char* artist = copyText(state.artist);
    char* cover = copyText(state.cover);
    if (show) show(state.enabled ? 1 : 0, state.playing ? 1 : 0, state.selected ? 1 : 0, edge, title, artist, cover);
    // No enabled flag is passed, so the controls are updated even when the floating window is
    // disabled.
    if (mediaControls) mediaControls(state.playing ? 1 : 0, state.selected ? 1 : 0, title, artist, cover);
    // Freed only after both calls, which share the copies; free accepts a null one.
    std::free(cover);
    std::free(artist);
    std::free(title);
    std::free(edge);
}

void focusNativeNotch() {
    if (auto focus = focusEntry.load()) focus();
}

void reportPlayback(const media::PlaybackReport& report) {
    auto playback = playbackEntry.load();
    if (!playback) return;
    media::PlaybackReport usable = media::sanitisedReport(report);
    playback(usable.position, usable.duration, usable.rate, usable.volume, usable.playing ? 1 : 0,
             usable.shuffle ? 1 : 0, usable.repeat ? 1 : 0, usable.seeked ? 1 : 0);
}

void setSongNotifications(bool enabled) {
    if (auto songNotifications = songNotificationsEntry.load()) songNotifications(enabled ? 1 : 0);
}

}  // namespace orvina

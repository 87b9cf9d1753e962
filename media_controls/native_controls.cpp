/*
 * Passes the app's playback state on to C-style entries that are registered at run time.
 * registerEntries stores the pointers, and the other functions load theirs on each call and do
 * nothing while it is null. Booleans cross as 0 or 1 and texts as C strings borrowed from the
 * argument.
 */
#include "media_controls/native_controls.h"

#include <atomic>

namespace orvina::media_controls {

namespace {

// Each pointer is atomic by itself, not the set: a call during registration may find one entry
// stored and another still null.
std::atomic<decltype(Entries::song)> songEntry{nullptr};
std::atomic<decltype(Entries::playback)> playbackEntry{nullptr};
std::atomic<decltype(Entries::songNotifications)> songNotificationsEntry{nullptr};
std::atomic<decltype(Entries::songDetails)> songDetailsEntry{nullptr};

}  // namespace

void registerEntries(const Entries& entries) {
    // A null member switches off just its own function.
    songEntry.store(entries.song);
    playbackEntry.store(entries.playback);
    songNotificationsEntry.store(entries.songNotifications);
    songDetailsEntry.store(entries.songDetails);
}

void showSong(const notchState& state) {
    // The entry copies the texts before it returns.
    if (auto song = songEntry.load())
        song(state.playing ? 1 : 0, state.selected ? 1 : 0, state.title.c_str(), state.artist.c_str(),
             state.cover.c_str());
}

void reportPlayback(const PlaybackReport& report) {
    // Loaded once, so the pointer tested is the one called.
    auto playback = playbackEntry.load();
    if (!playback) return;
    // Cleaned here, so the entry gets finite numbers within range whatever the caller reported.
    PlaybackReport usable = sanitisedReport(report);
    playback(usable.position, usable.duration, usable.rate, usable.volume, usable.playing ? 1 : 0,
             usable.shuffle ? 1 : 0, usable.repeat ? 1 : 0, usable.seeked ? 1 : 0, usable.repeatOne ? 1 : 0,
             usable.stopped ? 1 : 0);
}

void setSongNotifications(bool enabled) {
    if (auto songNotifications = songNotificationsEntry.load()) songNotifications(enabled ? 1 : 0);
}

void showSongDetails(const SongDetails& details) {
    // The entry copies the texts before it returns.
    if (auto songDetails = songDetailsEntry.load())
        songDetails(details.title.c_str(), details.artist.c_str(), details.album.c_str(), details.albumArtist.c_str(),
                    details.genre.c_str(), details.track, details.disc, details.url.c_str());
}

}  // namespace orvina::media_controls

// The floating player's bound methods: each report of the page becomes one
// presentation state (with the local cover looked up in the library) that is
// handed to the native panel.
#include <cstdlib>
#include <cstring>
#include <shared_mutex>

#include "floating/artwork.h"
#include "floating/notch_entries.h"
#include "floating/presentation.h"
#include "host/cancel_token.h"
#include "host/desktop.h"
#include "host/file_util.h"

// The panel entries live in the platform files, which only the application
// links. Weak references let the portable core link without them (tests,
// tools); a missing panel then simply shows nothing.
extern "C" {
void orvinaNotch(std::int32_t, std::int32_t, std::int32_t, const char*, const char*, const char*, const char*)
    __attribute__((weak));
void orvinaFocusNotch(void) __attribute__((weak));
void orvinaMediaControls(std::int32_t, std::int32_t, const char*, const char*, const char*) __attribute__((weak));
}

// The panel refers to the action entry only weakly (so that GTK suites link
// without the core), and a weak reference does not bring a member out of a
// static library. This reference does, wherever the bound methods are linked.
[[maybe_unused]] __attribute__((used)) static void (*const keepNotchActionEntry)(std::int32_t) = &orvinaNotchAction;

namespace orvina {


namespace {

// The cover file of a local track, or empty. Takes the library's reader lock
// only for the lookup; the presentation's lock is never held at the same time.
std::string localCoverPath(Desktop& desktop, const std::string& id) {
    if (!decodesToDigest(id)) return {};
    std::shared_lock lock(desktop.mu);
    for (const Track& track : desktop.tracks) {
        if (track.ID != id) continue;
        if (track.Art.empty()) return {};
        return joinPath(desktop.root, id + ".cover");
    }
    return {};
}

char* copyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The panel and the desktop's media controls show the same state.
void showNativeNotch(const notchState& state) {
    if (!orvinaNotch && !orvinaMediaControls) return;
    char* edge = copyText(state.edge);
    char* title = copyText(state.title);
    char* artist = copyText(state.artist);
    char* cover = copyText(state.cover);
    if (orvinaNotch)
        orvinaNotch(state.enabled ? 1 : 0, state.playing ? 1 : 0, state.selected ? 1 : 0, edge, title, artist, cover);
    if (orvinaMediaControls) orvinaMediaControls(state.playing ? 1 : 0, state.selected ? 1 : 0, title, artist, cover);
    std::free(cover);
    std::free(artist);
    std::free(title);
    std::free(edge);
}

}  // namespace

void presentNotchReport(Desktop& desktop, const NotchReport& report, NotchFetch fetch, NotchShow show) {
    notchState state;
    state.edge = normaliseNotchEdge(report.edge);
    state.cover = localCoverPath(desktop, report.id);

    std::string source;
    if (report.enabled && !report.id.empty() && state.cover.empty() && validNotchArtwork(report.artwork)) {
        source = report.artwork;
    }

    state.selected = !report.id.empty();
    if (state.selected) {
        state.title = report.title;
        state.artist = report.artist;
    } else {
        state.title = "Orvina";
    }
    state.enabled = report.enabled;
    state.playing = report.playing;

    desktop.notch.update(source, std::move(fetch), std::move(show), std::move(state));
}

void Desktop::displayNotch(bool enabled, const std::string& edge, const std::string& id, const std::string& title,
                           const std::string& artist, bool playing, const std::string& artwork) {
    NotchFetch fetch = [this](const std::shared_ptr<CancelToken>& context, const std::string& address) {
        return notchArtwork(context, address);
    };
    presentNotchReport(*this, NotchReport{enabled, edge, id, title, artist, playing, artwork}, std::move(fetch),
                       showNativeNotch);
}

void Desktop::DisplayNotch(bool enabled, const std::string& edge, const std::string& id, const std::string& title,
                           const std::string& artist, bool playing) {
    displayNotch(enabled, edge, id, title, artist, playing, std::string());
}

void Desktop::DisplayNotchWithArtwork(bool enabled, const std::string& edge, const std::string& id,
                                      const std::string& title, const std::string& artist, bool playing,
                                      const std::string& artwork) {
    displayNotch(enabled, edge, id, title, artist, playing, artwork);
}

void Desktop::FocusFloatingPlayer() {
    if (orvinaFocusNotch) orvinaFocusNotch();
}

}  // namespace orvina

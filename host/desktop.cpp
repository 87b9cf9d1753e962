/*
 * Holds the process-wide pointer to the desktop and builds the table through which the page calls
 * it by method name. Each entry forwards its arguments unchanged to the desktop method of the same
 * name.
 */
#include "host/desktop.h"

#include "shell/bind.h"

namespace orvina {

namespace {
std::atomic<Desktop*> published{nullptr};
}

// The release store pairs with the acquire load below: a thread that sees the pointer also sees
// what was written to the desktop before it was published. Ownership does not pass.
void publishDesktop(Desktop* desktop) { published.store(desktop, std::memory_order_release); }
Desktop* publishedDesktop() { return published.load(std::memory_order_acquire); }

std::vector<shell::BoundMethod> boundMethods(Desktop& desktop) {
    using shell::bindMethod;
    using std::string;
    // The entries capture this bare pointer, so the desktop must outlive the table and its copies.
    Desktop* d = &desktop;
    return {
        bindMethod<>("Library", [d]() { return Result<std::vector<Track>>(d->Library()); }),
        bindMethod<>("Import", [d]() { return d->Import(); }),
        bindMethod<string>("Remove", [d](const string& id) { return d->Remove(id); }),
        bindMethod<string>("SearchCatalogue", [d](const string& query) { return d->SearchCatalogue(query); }),
        bindMethod<>("HomeCatalogue", [d]() { return d->HomeCatalogue(); }),
        bindMethod<string>("RelatedCatalogue", [d](const string& id) { return d->RelatedCatalogue(id); }),
        bindMethod<bool, string, string, string, string, bool>(
            "DisplayNotch",
            [d](bool enabled, const string& edge, const string& id, const string& title, const string& artist,
                bool playing) { d->DisplayNotch(enabled, edge, id, title, artist, playing); }),
        bindMethod<bool, string, string, string, string, bool, string>(
            "DisplayNotchWithArtwork",
            [d](bool enabled, const string& edge, const string& id, const string& title, const string& artist,
                bool playing, const string& artwork) {
                d->DisplayNotchWithArtwork(enabled, edge, id, title, artist, playing, artwork);
            }),
        bindMethod<>("FocusFloatingPlayer", [d]() { d->FocusFloatingPlayer(); }),
    };
}

}  // namespace orvina

// The floating player's presentation state: the page's reports coalesced into
// one state for the native window, with the online cover fetched in the
// background.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvina {

class CancelToken;

// Everything the floating player shows. Two states are equal when all seven fields are.
struct notchState {
    std::string edge;    // "top", "bottom", "left" or "right"
    std::string title;   // "Orvina" when no song is selected
    std::string artist;  // empty when no song is selected
    std::string cover;   // absolute path of a cover file, or empty
    bool enabled = false;
    bool playing = false;
    bool selected = false;

    bool operator==(const notchState&) const = default;
};

// Gives the path of a cover file for an artwork address, or empty text.
using ArtworkFetch =
    std::function<std::string(const std::shared_ptr<CancelToken>& context, const std::string& address)>;
// Hands a state to the native floating player; called with the presentation's lock held,
// so it must only copy and queue, never wait for the main thread.
using ShowState = std::function<void(const notchState& state)>;

struct notchPresentation {
    std::mutex mu;
    notchState state;
    std::string source;            // online artwork address of `state`; empty for none
    std::function<void()> cancel;  // cancels the fetch in flight; empty when none is
    std::uint64_t generation = 0;  // moves whenever `source` changes

    notchPresentation() = default;
    notchPresentation(const notchPresentation&) = delete;
    notchPresentation& operator=(const notchPresentation&) = delete;
    // Cancels the fetch in flight and waits until every fetch task has ended,
    // so that no task outlives the state it writes to.
    ~notchPresentation();
    // The same, for the process's end: later reports still show, but start no fetch.
    void stop();

    void update(const std::string& source, ArtworkFetch fetch, ShowState show, notchState state);

private:
    void runFetch(std::shared_ptr<CancelToken> context, std::string address, std::uint64_t startedAt,
                  ArtworkFetch fetch, ShowState show);

    std::condition_variable tasksEnded_;
    int runningTasks_ = 0;
    bool stopped_ = false;
};

// One report of the page, as the bound methods receive it.
struct FloatingPlayerReport {
    bool enabled = false;
    std::string edge;
    std::string id;
    std::string title;
    std::string artist;
    bool playing = false;
    std::string artwork;
};

// "top", "bottom", "left" or "right" exactly as given; anything else is "top".
std::string normaliseEdge(const std::string& edge);

// Gives the path of the local cover file of a track id, or empty text. It is
// called before the presentation's lock is taken, so the library's lock it
// takes is never held together with it.
using CoverLookup = std::function<std::string(const std::string& id)>;

// Builds the state and the artwork source of a report (with the local cover
// from `localCover`) and hands them to presentation.update. The desktop's
// displayNotch calls it with the library's cover lookup, the artwork cache
// and the native floating player.
void presentReport(notchPresentation& presentation, const FloatingPlayerReport& report,
                   const CoverLookup& localCover, ArtworkFetch fetch, ShowState show);

}  // namespace orvina

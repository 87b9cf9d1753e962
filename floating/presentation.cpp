#include "floating/presentation.h"

#include <thread>

#include "common/base/cancel_token.h"
#include "common/base/worker_pool.h"
#include "floating/artwork.h"

namespace orvina {

std::string normaliseEdge(const std::string& edge) {
    if (edge == "top" || edge == "bottom" || edge == "left" || edge == "right") return edge;
    return "top";
}

notchPresentation::~notchPresentation() { stop(); }

void notchPresentation::stop() {
    std::unique_lock lock(mu);
    stopped_ = true;
    if (cancel) {
        cancel();
        cancel = nullptr;
    }
    // A changed source also moves the generation, so a task that finishes
    // now drops its result instead of showing it.
    ++generation;
    tasksEnded_.wait(lock, [this] { return runningTasks_ == 0; });
}

void presentReport(notchPresentation& presentation, const FloatingPlayerReport& report,
                   const CoverLookup& localCover, ArtworkFetch fetch, ShowState show) {
    notchState state;
    state.edge = normaliseEdge(report.edge);
    state.cover = localCover(report.id);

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

    presentation.update(source, std::move(fetch), std::move(show), std::move(state));
}

void notchPresentation::update(const std::string& newSource, ArtworkFetch fetch, ShowState show, notchState next) {
    std::lock_guard lock(mu);
    if (newSource == source) {
        // The cover fetched for this address (possibly none yet) belongs to
        // every later report of the same song, so that they compare equal.
        if (!newSource.empty()) next.cover = state.cover;
    } else {
        if (cancel) {
            cancel();
            cancel = nullptr;
        }
        source = newSource;
        ++generation;
    }

    if (!(next == state)) {
        state = next;
        show(state);
    }

    if (source.empty() || !state.cover.empty() || cancel || stopped_) return;

    auto context = CancelToken::create();
    cancel = [context] { context->cancel(); };
    ++runningTasks_;
    auto started = startDetachedThread([this, context, address = source, startedAt = generation,
                                        fetch = std::move(fetch), show = std::move(show)]() mutable {
        runFetch(std::move(context), std::move(address), startedAt, std::move(fetch), std::move(show));
    });
    if (!started.ok()) {
        // No thread for the fetch: the floating player goes on without the cover, and
        // the next report of this song tries again.
        cancel = nullptr;
        --runningTasks_;
    }
}

void notchPresentation::runFetch(std::shared_ptr<CancelToken> context, std::string address,
                                 std::uint64_t startedAt, ArtworkFetch fetch, ShowState show) {
    std::string cover = fetch(context, address);

    std::unique_lock lock(mu);
    if (generation == startedAt) {
        cancel = nullptr;
        if (!cover.empty()) {
            state.cover = cover;
            show(state);
        }
    }
    // A stale result is dropped: `cancel` now belongs to a newer fetch, or is empty.
    lock.unlock();
    context->cancel();  // releases the context

    lock.lock();
    --runningTasks_;
    tasksEnded_.notify_all();
}

}  // namespace orvina

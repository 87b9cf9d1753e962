#include "floating/presentation.h"

#include <thread>

#include "host/cancel_token.h"

namespace orvina {

std::string normaliseNotchEdge(const std::string& edge) {
    if (edge == "top" || edge == "bottom" || edge == "left" || edge == "right") return edge;
    return "top";
}

void notchPresentation::update(const std::string& newSource, NotchFetch fetch, NotchShow show, notchState next) {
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

    if (source.empty() || !state.cover.empty() || cancel) return;

    auto context = CancelToken::create();
    cancel = [context] { context->cancel(); };
    ++runningTasks_;
    std::thread(&notchPresentation::runFetch, this, std::move(context), source, generation, std::move(fetch),
                std::move(show))
        .detach();
}

void notchPresentation::runFetch(std::shared_ptr<CancelToken> context, std::string address,
                                 std::uint64_t startedAt, NotchFetch fetch, NotchShow show) {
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

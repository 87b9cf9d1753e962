// Fakes for the presentation's two operations: a fetch whose calls the test
// answers one by one, and a show that records every state it was handed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/base/cancel_token.h"
#include "floating/presentation.h"

namespace orvina::testing {

inline constexpr auto kWaitLimit = std::chrono::seconds(10);

class ShowRecorder {
public:
    ShowState show() {
        return [this](const notchState& state) {
            std::lock_guard lock(mutex_);
            shown_.push_back(state);
            changed_.notify_all();
        };
    }
    std::vector<notchState> shown() {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    std::size_t count() { return shown().size(); }
    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [&] { return shown_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<notchState> shown_;
};

// Each call blocks until the test answers it (it ignores cancellation, like a
// download whose result arrives anyway), or answers at once with `instantAnswer`.
class ControlledFetch {
public:
    struct Call {
        std::string address;
        std::shared_ptr<CancelToken> context;
        std::optional<std::string> answer;
        bool returned = false;
    };

    std::optional<std::string> instantAnswer;

    ArtworkFetch fetch() {
        return [this](const std::shared_ptr<CancelToken>& context, const std::string& address) {
            std::unique_lock lock(mutex_);
            calls_.push_back(std::make_shared<Call>(Call{address, context, instantAnswer}));
            auto call = calls_.back();
            changed_.notify_all();
            changed_.wait_for(lock, kWaitLimit, [&] { return call->answer.has_value(); });
            call->returned = true;
            changed_.notify_all();
            return call->answer.value_or(std::string());
        };
    }

    bool waitForCalls(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [&] { return calls_.size() >= count; });
    }
    std::size_t callCount() {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }
    std::shared_ptr<Call> call(std::size_t index) {
        std::lock_guard lock(mutex_);
        return calls_.at(index);
    }
    void answer(std::size_t index, std::string cover) {
        std::lock_guard lock(mutex_);
        calls_.at(index)->answer = std::move(cover);
        changed_.notify_all();
    }
    bool waitReturned(std::size_t index) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kWaitLimit, [&] { return calls_.at(index)->returned; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Call>> calls_;
};

// Waits until no fetch is in flight for the presentation's current source.
inline bool waitUntilNoFetch(notchPresentation& presentation) {
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(presentation.mu);
            if (!presentation.cancel) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

}  // namespace orvina::testing

// A cancellable context without a deadline of its own. Whoever starts work
// with a token may cancel it; the work polls cancelled() or registers a wake-up
// so that a blocked transfer notices at once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvina {

class CancelToken {
public:
    static std::shared_ptr<CancelToken> create() { return std::make_shared<CancelToken>(); }

    // Idempotent. Runs every registered wake-up once, outside the token's lock.
    void cancel() {
        std::vector<std::function<void()>> wakeUps;
        {
            std::lock_guard lock(mutex_);
            if (cancelled_) return;
            cancelled_ = true;
            wakeUps.swap(wakeUps_);
        }
        for (auto& wakeUp : wakeUps) wakeUp();
    }

    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // Gives an id for removeWakeUp; runs `wakeUp` at once when already cancelled.
    int addWakeUp(std::function<void()> wakeUp) {
        {
            std::lock_guard lock(mutex_);
            if (!cancelled_) {
                wakeUps_.push_back(std::move(wakeUp));
                return static_cast<int>(wakeUps_.size());
            }
        }
        wakeUp();
        return 0;
    }

    void clearWakeUps() {
        std::lock_guard lock(mutex_);
        wakeUps_.clear();
    }

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::vector<std::function<void()>> wakeUps_;
};

}  // namespace orvina

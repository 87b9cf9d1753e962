// Keeps Orvina a good citizen of a shared API: requests are paced (the
// public Audius API allows a few a second to all unkeyed callers of one app
// together), and after an answer of 429 or 503 no request is sent until the
// back-off has passed. Calls made meanwhile fail at once instead of waiting
// or retrying, so nothing loops; the page shows what it has kept.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvina {

// The wait an answer asks for in its Retry-After header (seconds, or an
// HTTP date compared with `nowSeconds`), or nullopt when it names none.
std::optional<std::chrono::seconds> retryAfterDelay(std::string_view header, std::int64_t nowSeconds);

class RequestGate {
public:
    using Clock = std::chrono::steady_clock;

    // At most `perSecond` requests start in any one second.
    explicit RequestGate(int perSecond = 4);

    // Waits for a turn, at most until `latest`. While backing off, fails at
    // once with "the service is busy: try again in N s".
    Result<void> enter(Clock::time_point latest);

    // The status and Retry-After of the answer to a request let in. 429 and
    // 503 start a back-off (as long as Retry-After asks, at most 5 minutes;
    // without it 2 s, then 4, 8… up to a minute while they go on); any other
    // answer ends the series.
    void answered(long status, std::string_view retryAfter);

    // Time left until requests may go again (zero when they may).
    Clock::duration backoffLeft() const;

private:
    const Clock::duration spacing_;
    mutable std::mutex mu_;
    Clock::time_point nextTurn_{};
    Clock::time_point backoffUntil_{};
    int busyAnswers_ = 0;
};

}  // namespace orvina

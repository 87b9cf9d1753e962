/*
 * Spaces out requests and holds them back while the service says it is busy. enter reserves a turn
 * under the mutex and sleeps outside it; answered feeds each status back and sets the back-off
 * that later calls to enter check.
 */
#include "host/catalogue/request_gate.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <thread>

#include "common/http/http_date.h"

namespace orvina {

namespace {

constexpr std::chrono::seconds longestRetryAfter{300};
constexpr std::chrono::seconds longestBackoff{60};

}  // namespace

std::optional<std::chrono::seconds> retryAfterDelay(std::string_view header, std::int64_t nowSeconds) {
    while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
    while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
    if (header.empty()) return std::nullopt;
    std::int64_t seconds = 0;
    auto [end, error] = std::from_chars(header.data(), header.data() + header.size(), seconds);
    // The whole text must be a number; anything else is tried as a date.
    if (error == std::errc() && end == header.data() + header.size()) {
        if (seconds < 0) return std::nullopt;
        // "900" is cut to 300 seconds. For a date, the clamp below also turns a past one into
        // zero.
        return std::chrono::seconds(std::min<std::int64_t>(seconds, longestRetryAfter.count()));
    }
    auto date = http::parseHttpDate(header);
    if (!date) return std::nullopt;
    return std::chrono::seconds(std::clamp<std::int64_t>(*date - nowSeconds, 0, longestRetryAfter.count()));
}

// Four a second gives 250 ms; a rate of zero or less counts as one.
RequestGate::RequestGate(int perSecond)
    : spacing_(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / std::max(1, perSecond)) {}

Result<void> RequestGate::enter(Clock::time_point latest) {
    Clock::time_point turn;
    {
        std::lock_guard lock(mu_);
        auto now = Clock::now();
        if (backoffUntil_ > now) {
            // Rounded up, so 0.2 s left reads as 1 and not 0.
            auto left = std::chrono::ceil<std::chrono::seconds>(backoffUntil_ - now).count();
            return makeError("the service is busy: try again in " + std::to_string(left) + " s");
        }
        turn = std::max(now, nextTurn_);
        // Refused before nextTurn_ moves, so a refused call uses up no turn.
        if (turn > latest) return makeError("the service is busy: too many requests at once");
        nextTurn_ = turn + spacing_;
    }
    std::this_thread::sleep_until(turn);
    return success();
}

void RequestGate::answered(long status, std::string_view retryAfter) {
    std::lock_guard lock(mu_);
    if (status != 429 && status != 503) {
        // Ends the doubling, but a back-off already set still runs out.
        busyAnswers_ = 0;
        return;
    }
    ++busyAnswers_;
    auto asked = retryAfterDelay(retryAfter, static_cast<std::int64_t>(std::time(nullptr)));
    // The sixth busy answer would give 64 s, capped to 60; the inner min bounds the shift.
    std::chrono::seconds wait = asked ? *asked
                                      : std::min(longestBackoff, std::chrono::seconds(1LL << std::min(busyAnswers_, 6)));
    // Never shortens a longer back-off already running.
    backoffUntil_ = std::max(backoffUntil_, Clock::now() + wait);
}

RequestGate::Clock::duration RequestGate::backoffLeft() const {
    std::lock_guard lock(mu_);
    auto now = Clock::now();
    return backoffUntil_ > now ? backoffUntil_ - now : Clock::duration::zero();
}

}  // namespace orvina

// The pacing of requests to a shared API and the back-off after it says it
// is busy: how long Retry-After asks for, how the waits grow without it, and
// that nothing is let through meanwhile.
#include <gtest/gtest.h>

#include "host/catalogue/request_gate.h"

namespace orvina {
namespace {

using namespace std::chrono;

TEST(RequestGate, RetryAfterIsReadAsSecondsOrADateAndCapped) {
    const std::int64_t now = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* header;
        std::optional<seconds> wait;
    } cases[] = {
        {"", std::nullopt},
        {"5", seconds(5)},
        {" 12 ", seconds(12)},
        {"0", seconds(0)},
        {"86400", seconds(300)},
        {"-3", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 06 Nov 1994 08:50:07 GMT", seconds(30)},
        {"Sun, 06 Nov 1994 08:40:00 GMT", seconds(0)},
    };
    for (const auto& c : cases) EXPECT_EQ(retryAfterDelay(c.header, now), c.wait) << c.header;
}

TEST(RequestGate, BacksOffAfterBusyAnswersAndRefusesMeanwhile) {
    RequestGate gate(100);
    auto soon = RequestGate::Clock::now() + seconds(1);
    ASSERT_TRUE(gate.enter(soon).ok());
    gate.answered(200, "");
    EXPECT_EQ(gate.backoffLeft(), RequestGate::Clock::duration::zero());

    gate.answered(429, "");
    EXPECT_GT(gate.backoffLeft(), milliseconds(1900));
    EXPECT_LE(gate.backoffLeft(), seconds(2));
    auto refused = gate.enter(soon);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "the service is busy: try again in 2 s");

    gate.answered(503, "");  // a second busy answer in a row waits longer
    EXPECT_GT(gate.backoffLeft(), milliseconds(3900));
    gate.answered(429, "30");
    EXPECT_GT(gate.backoffLeft(), seconds(29));
}

TEST(RequestGate, PacesRequestsAndGivesUpWhenNoTurnComesInTime) {
    RequestGate gate(20);  // one every 50 ms
    auto started = RequestGate::Clock::now();
    for (int request = 0; request < 5; ++request) ASSERT_TRUE(gate.enter(started + seconds(5)).ok());
    EXPECT_GE(RequestGate::Clock::now() - started, milliseconds(195));
    for (int request = 0; request < 10; ++request) (void)gate.enter(RequestGate::Clock::now() + milliseconds(100));
    auto late = gate.enter(RequestGate::Clock::now());
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error().message, "the service is busy: too many requests at once");
}

}  // namespace
}  // namespace orvina

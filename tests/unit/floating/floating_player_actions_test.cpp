// The floating player's action entry: codes become the page event
// "orvina:notch" or restore the main window, through the published context.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "floating/actions.h"
#include "floating/player_entries.h"
#include "tests/unit/floating/recording_context.h"

namespace orvina {
namespace {

using testing::kQuietPeriod;
using testing::kWaitLimit;
using testing::RecordingContext;

using FloatingPlayerActionTest = testing::PublishedContextTest;

// Declared first: gtest runs it before the others publish anything, and ctest
// runs each case in a process of its own.
TEST(FloatingPlayerActionBeforePublish, IsDroppedAndNotReplayed) {
    ASSERT_EQ(publishedActionContext(), nullptr);
    for (int code : {0, 1, 2, 3}) orvinaNotchAction(code);

    RecordingContext context;
    publishActionContext(&context);
    EXPECT_TRUE(context.waitForCalls(1, kQuietPeriod).empty());
    publishActionContext(nullptr);
}

TEST_F(FloatingPlayerActionTest, TransportCodesEmitOneActionEach) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, R"(orvina:notch ["previous"])"},
        {1, R"(orvina:notch ["play"])"},
        {2, R"(orvina:notch ["next"])"},
        {4, R"(orvina:notch ["stop"])"},
    };
    for (const auto& [code, expected] : cases) {
        RecordingContext perCode;
        publishActionContext(&perCode);
        orvinaNotchAction(code);
        auto calls = perCode.waitForCalls(1);
        ASSERT_EQ(calls.size(), 1u) << "code " << code;
        EXPECT_EQ(calls[0], expected);
        EXPECT_EQ(perCode.waitForCalls(2, kQuietPeriod).size(), 1u) << "code " << code;
    }
}

TEST_F(FloatingPlayerActionTest, OpenUnminimisesThenShowsWithoutAnEvent) {
    orvinaNotchAction(3);
    auto calls = context.waitForCalls(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"unminimise", "show"}));
    EXPECT_EQ(context.waitForCalls(3, kQuietPeriod).size(), 2u);
}

TEST_F(FloatingPlayerActionTest, OtherCodesDoNothing) {
    for (int code : {5, -1, -4, 1000}) orvinaNotchAction(code);
    EXPECT_TRUE(context.waitForCalls(1, kQuietPeriod).empty());
}

TEST_F(FloatingPlayerActionTest, NotchActionEmitsTheGivenText) {
    notchAction("next");
    auto calls = context.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], R"(orvina:notch ["next"])");
}

}  // namespace
}  // namespace orvina

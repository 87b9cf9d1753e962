// The media controls' requests for the page: each becomes the page event
// "orvina:media" through the published context, and unusable ones nothing.
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "floating/actions.h"
#include "media_controls/entries.h"
#include "media_controls/media_command.h"
#include "tests/unit/floating/recording_context.h"

namespace orvina {
namespace {

using testing::kQuietPeriod;
using testing::kWaitLimit;
using testing::RecordingContext;

using MediaCommandTest = testing::PublishedContextTest;

// An action name and a number go into orvinaMediaCommand, and the recording context shows which
// event arguments come out. Each row of the table has its own context, and the fixture's context
// serves the null action and the quit test. A row that expects nothing waits out the quiet period,
// while the others get the longer limit.
TEST_F(MediaCommandTest, MediaCommandsBecomeMediaEventsAndUnknownOnesNothing) {
    // The number counts only where the action needs one: pause drops its 7 and stop its 3. Shuffle
    // turns it into a boolean, and repeat maps 0, 1 and 2 to off, all and one. Names are
    // case-sensitive.
    const std::vector<std::tuple<const char*, double, std::string>> cases = {
        {"play", 0, R"(orvina:media ["play"])"},
        {"pause", 7, R"(orvina:media ["pause"])"},
        {"seek", 12.5, R"(orvina:media ["seek",12.5])"},
        {"volume", 0.25, R"(orvina:media ["volume",0.25])"},
        {"rate", 1.5, R"(orvina:media ["rate",1.5])"},
        {"shuffle", 1, R"(orvina:media ["shuffle",true])"},
        {"stop", 3, R"(orvina:media ["stop"])"},
        {"repeat", 0, R"(orvina:media ["repeat","off"])"},
        {"repeat", 1, R"(orvina:media ["repeat","all"])"},
        {"repeat", 2, R"(orvina:media ["repeat","one"])"},
        {"seek", std::nan(""), ""},
        {"next", 0, ""},
        {"Play", 0, ""},
    };
    for (const auto& [action, value, expected] : cases) {
        RecordingContext perCommand;
        publishActionContext(&perCommand);
        orvinaMediaCommand(action, value);
        auto calls = perCommand.waitForCalls(1, expected.empty() ? kQuietPeriod : kWaitLimit);
        if (expected.empty()) {
            EXPECT_TRUE(calls.empty()) << action;
        } else {
            ASSERT_EQ(calls.size(), 1u) << action;
            EXPECT_EQ(calls[0], expected);
        }
    }
    // The last row's context is gone by now, so the fixture's own is published again before the
    // next command.
    publishActionContext(&context);
    orvinaMediaCommand(nullptr, 0);
    EXPECT_TRUE(context.waitForCalls(1, kQuietPeriod).empty());
}

TEST_F(MediaCommandTest, QuitRunsTheQuitHookAndSendsThePageNothing) {
    int quits = 0;
    media_controls::setQuitHook([&quits] { ++quits; });
    orvinaMediaCommand("quit", 0);
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(context.waitForCalls(1, kQuietPeriod).empty());
    // The hook refers to a local variable, so it must be removed before the test ends. Without a
    // hook, quit does nothing and the count stays at 1.
    media_controls::setQuitHook({});
    orvinaMediaCommand("quit", 0);
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace orvina

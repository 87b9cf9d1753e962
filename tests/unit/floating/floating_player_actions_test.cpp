// The floating player's action entry: codes become the page event
// "orvina:notch" or restore the main window, through the published context.
#include <chrono>
#include <cmath>
#include <tuple>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "floating/actions.h"
#include "floating/player_entries.h"

namespace orvina {
namespace {

constexpr auto kWaitLimit = std::chrono::seconds(10);
// How long to watch for a call that must not come.
constexpr auto kQuietPeriod = std::chrono::milliseconds(200);

class RecordingContext : public shell::Context {
public:
    void emit(const std::string& name, const nlohmann::json& arguments) override {
        record(name + " " + arguments.dump());
    }
    Result<std::vector<std::string>> openFiles(const std::string&, const std::vector<shell::FileFilter>&) override {
        return std::vector<std::string>{};
    }
    void unminimiseWindow() override { record("unminimise"); }
    void showWindow() override { record("show"); }

    std::vector<std::string> waitForCalls(std::size_t count, std::chrono::milliseconds limit = kWaitLimit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
        return calls_;
    }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

// The published context is process-wide, so each test publishes a fresh one.
struct NotchActionTest : ::testing::Test {
    RecordingContext context;
    void SetUp() override { publishNotchActionContext(&context); }
    void TearDown() override {
        // Let the quiet period pass so no late task touches the next test's context.
        context.waitForCalls(1000, kQuietPeriod);
    }
};

// Declared first: gtest runs it before the others publish anything, and ctest
// runs each case in a process of its own.
TEST(NotchActionBeforePublish, IsDroppedAndNotReplayed) {
    ASSERT_EQ(publishedNotchActionContext(), nullptr);
    for (int code : {0, 1, 2, 3}) orvinaNotchAction(code);

    RecordingContext context;
    publishNotchActionContext(&context);
    EXPECT_TRUE(context.waitForCalls(1, kQuietPeriod).empty());
    publishNotchActionContext(nullptr);
}

TEST_F(NotchActionTest, TransportCodesEmitOneActionEach) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, R"(orvina:notch ["previous"])"},
        {1, R"(orvina:notch ["play"])"},
        {2, R"(orvina:notch ["next"])"},
    };
    for (const auto& [code, expected] : cases) {
        RecordingContext perCode;
        publishNotchActionContext(&perCode);
        orvinaNotchAction(code);
        auto calls = perCode.waitForCalls(1);
        ASSERT_EQ(calls.size(), 1u) << "code " << code;
        EXPECT_EQ(calls[0], expected);
        EXPECT_EQ(perCode.waitForCalls(2, kQuietPeriod).size(), 1u) << "code " << code;
    }
}

TEST_F(NotchActionTest, OpenUnminimisesThenShowsWithoutAnEvent) {
    orvinaNotchAction(3);
    auto calls = context.waitForCalls(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"unminimise", "show"}));
    EXPECT_EQ(context.waitForCalls(3, kQuietPeriod).size(), 2u);
}

TEST_F(NotchActionTest, OtherCodesDoNothing) {
    for (int code : {4, -1, -4, 1000}) orvinaNotchAction(code);
    EXPECT_TRUE(context.waitForCalls(1, kQuietPeriod).empty());
}

TEST_F(NotchActionTest, MediaCommandsBecomeMediaEventsAndUnknownOnesNothing) {
    const std::vector<std::tuple<const char*, double, std::string>> cases = {
        {"play", 0, R"(orvina:media ["play"])"},
        {"pause", 7, R"(orvina:media ["pause"])"},
        {"seek", 12.5, R"(orvina:media ["seek",12.5])"},
        {"volume", 0.25, R"(orvina:media ["volume",0.25])"},
        {"rate", 1.5, R"(orvina:media ["rate",1.5])"},
        {"shuffle", 1, R"(orvina:media ["shuffle",true])"},
        {"repeat", 0, R"(orvina:media ["repeat",false])"},
        {"seek", std::nan(""), ""},
        {"next", 0, ""},
        {"Play", 0, ""},
    };
    for (const auto& [action, value, expected] : cases) {
        RecordingContext perCommand;
        publishNotchActionContext(&perCommand);
        orvinaMediaCommand(action, value);
        auto calls = perCommand.waitForCalls(1, expected.empty() ? kQuietPeriod : kWaitLimit);
        if (expected.empty()) {
            EXPECT_TRUE(calls.empty()) << action;
        } else {
            ASSERT_EQ(calls.size(), 1u) << action;
            EXPECT_EQ(calls[0], expected);
        }
    }
    publishNotchActionContext(&context);
    orvinaMediaCommand(nullptr, 0);
    EXPECT_TRUE(context.waitForCalls(1, kQuietPeriod).empty());
}

TEST_F(NotchActionTest, NotchActionEmitsTheGivenText) {
    notchAction("next");
    auto calls = context.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], R"(orvina:notch ["next"])");
}

}  // namespace
}  // namespace orvina

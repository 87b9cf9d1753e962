// A shell context that records what the actions do with it: each event as
// its name and arguments, and the window operations by name; and the
// fixture that publishes a fresh one for each test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "floating/actions.h"
#include "shell/shell.h"

namespace orvina::testing {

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
struct PublishedContextTest : ::testing::Test {
    RecordingContext context;
    void SetUp() override { publishActionContext(&context); }
    void TearDown() override {
        // Let the quiet period pass so no late task touches the next test's context.
        context.waitForCalls(1000, kQuietPeriod);
    }
};

}  // namespace orvina::testing

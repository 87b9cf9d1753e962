// The presentation's coalescing of reports and its background artwork fetch,
// with a fake fetch that the test answers and a show that records.
#include "floating/presentation.h"

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "tests/unit/floating/fake_presentation.h"

namespace orvina {
namespace {

using testing::ControlledFetch;
using testing::ShowRecorder;
using testing::waitUntilNoFetch;

notchState songState(std::string title, bool playing = true) {
    notchState state;
    state.edge = "top";
    state.title = std::move(title);
    state.artist = "Artist";
    state.enabled = true;
    state.playing = playing;
    state.selected = true;
    return state;
}

const std::string kFirstAddress = "https://i.ytimg.com/vi/first/hqdefault.jpg";
const std::string kSecondAddress = "https://i.ytimg.com/vi/second/hqdefault.jpg";

// The fakes are declared before the presentation so that they outlive its tasks.
struct PresentationTest : ::testing::Test {
    ControlledFetch fetches;
    ShowRecorder shows;
    notchPresentation presentation;

    void report(const std::string& source, notchState state) {
        presentation.update(source, fetches.fetch(), shows.show(), std::move(state));
    }
};

TEST_F(PresentationTest, RepeatedReportIsShownOnceAndAPlayingChangeAgain) {
    report("", songState("Song", true));
    report("", songState("Song", true));
    EXPECT_EQ(shows.count(), 1u);

    report("", songState("Song", false));
    ASSERT_EQ(shows.count(), 2u);
    EXPECT_FALSE(shows.shown()[1].playing);
    EXPECT_EQ(fetches.callCount(), 0u);
}

TEST_F(PresentationTest, FetchedCoverIsShownAndSticksAcrossLaterReports) {
    report(kFirstAddress, songState("Song"));
    ASSERT_EQ(shows.count(), 1u);
    EXPECT_EQ(shows.shown()[0].cover, "");  // shown at once, before the download
    ASSERT_TRUE(fetches.waitForCalls(1));
    EXPECT_EQ(fetches.call(0)->address, kFirstAddress);

    fetches.answer(0, "/cache/first.cover");
    ASSERT_TRUE(shows.waitForCount(2));
    EXPECT_EQ(shows.shown()[1].cover, "/cache/first.cover");
    ASSERT_TRUE(waitUntilNoFetch(presentation));

    // Play and pause of the same song keep the cover; an identical report is dropped.
    report(kFirstAddress, songState("Song", false));
    report(kFirstAddress, songState("Song", false));
    ASSERT_EQ(shows.count(), 3u);
    EXPECT_EQ(shows.shown()[2].cover, "/cache/first.cover");
    EXPECT_FALSE(shows.shown()[2].playing);
    EXPECT_EQ(fetches.callCount(), 1u);
}

TEST_F(PresentationTest, FailedFetchIsRetriedAtTheNextReportOneAtATime) {
    report(kFirstAddress, songState("Song"));
    ASSERT_TRUE(fetches.waitForCalls(1));
    fetches.answer(0, "");
    ASSERT_TRUE(fetches.waitReturned(0));
    ASSERT_TRUE(waitUntilNoFetch(presentation));
    EXPECT_EQ(shows.count(), 1u);  // an empty result changes nothing

    report(kFirstAddress, songState("Song"));
    ASSERT_TRUE(fetches.waitForCalls(2));
    report(kFirstAddress, songState("Song"));  // the retry is still in flight
    EXPECT_EQ(fetches.callCount(), 2u);
    EXPECT_EQ(shows.count(), 1u);

    fetches.answer(1, "/cache/first.cover");
    ASSERT_TRUE(shows.waitForCount(2));
    EXPECT_EQ(shows.shown()[1].cover, "/cache/first.cover");
}

TEST_F(PresentationTest, SwitchingSongsCancelsTheFetchAndDropsItsLateResult) {
    report(kFirstAddress, songState("First"));
    ASSERT_TRUE(fetches.waitForCalls(1));

    report(kSecondAddress, songState("Second"));
    EXPECT_TRUE(fetches.call(0)->context->cancelled());
    ASSERT_TRUE(fetches.waitForCalls(2));
    EXPECT_EQ(fetches.call(1)->address, kSecondAddress);

    // The first download finishes anyway: its cover must never reach the player.
    fetches.answer(0, "/cache/first.cover");
    ASSERT_TRUE(fetches.waitReturned(0));
    {
        std::lock_guard lock(presentation.mu);
        EXPECT_EQ(presentation.state.cover, "");
        EXPECT_TRUE(presentation.cancel) << "the stale task must leave the newer fetch's cancel alone";
    }

    fetches.answer(1, "/cache/second.cover");
    ASSERT_TRUE(shows.waitForCount(3));
    auto shown = shows.shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].title, "Second");
    EXPECT_EQ(shown[2].cover, "/cache/second.cover");
    for (const auto& state : shown) EXPECT_NE(state.cover, "/cache/first.cover");
}

TEST_F(PresentationTest, SwitchingOffCancelsTheFetchAndHidesThePlayer) {
    report(kFirstAddress, songState("Song"));
    ASSERT_TRUE(fetches.waitForCalls(1));

    notchState off = songState("Song");
    off.enabled = false;
    report("", off);
    EXPECT_TRUE(fetches.call(0)->context->cancelled());
    ASSERT_EQ(shows.count(), 2u);
    EXPECT_FALSE(shows.shown()[1].enabled);

    fetches.answer(0, "/cache/first.cover");
    ASSERT_TRUE(fetches.waitReturned(0));
    report("", off);
    EXPECT_EQ(shows.count(), 2u);
    EXPECT_EQ(fetches.callCount(), 1u);
}

// The process's end: the fetch in flight is cancelled and awaited, and later
// reports are still shown but fetch nothing.
TEST_F(PresentationTest, StoppingCancelsAndAwaitsTheFetchAndStartsNoOther) {
    report(kFirstAddress, songState("First"));
    ASSERT_TRUE(fetches.waitForCalls(1));
    auto stopped = std::async(std::launch::async, [this] { presentation.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "stop() returned while its fetch still ran";
    EXPECT_TRUE(fetches.call(0)->context->cancelled());
    fetches.answer(0, "/cache/first.cover");
    stopped.get();

    report(kSecondAddress, songState("Second"));
    ASSERT_EQ(shows.count(), 2u);
    EXPECT_EQ(shows.shown()[1].title, "Second");
    EXPECT_EQ(fetches.callCount(), 1u);
}

TEST_F(PresentationTest, LocalCoverInTheStateStartsNoFetch) {
    notchState state = songState("Local");
    state.cover = "/library/abc.cover";
    report("", state);
    ASSERT_EQ(shows.count(), 1u);
    EXPECT_EQ(shows.shown()[0].cover, "/library/abc.cover");
    EXPECT_EQ(fetches.callCount(), 0u);
}

// Reports from many threads at once, with fetches that answer at once: run
// under ThreadSanitizer to find data races; here it checks that the player is
// handed states one at a time and that the last state handed over is the
// presentation's own.
TEST(PresentationStress, ConcurrentReportsAreShownOneAtATimeInStoreOrder) {
    constexpr int kThreads = 8;
    constexpr int kReportsPerThread = 300;
    const std::vector<std::string> sources = {"", kFirstAddress, kSecondAddress};

    std::atomic<int> showsInside{0};
    std::atomic<bool> overlapped{false};
    std::mutex lastMutex;
    notchState lastShown;
    std::atomic<int> fetchCalls{0};
    ShowState show = [&](const notchState& state) {
        if (showsInside.fetch_add(1) != 0) overlapped = true;
        {
            std::lock_guard lock(lastMutex);
            lastShown = state;
        }
        showsInside.fetch_sub(1);
    };
    ArtworkFetch fetch = [&](const std::shared_ptr<CancelToken>& context, const std::string& address) {
        fetchCalls.fetch_add(1);
        if (context->cancelled()) return std::string();
        return address == kFirstAddress ? std::string("/cache/first.cover") : std::string();
    };

    notchState finalState;
    {
        notchPresentation presentation;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(static_cast<unsigned>(t));
                for (int i = 0; i < kReportsPerThread; ++i) {
                    const std::string& source = sources[random() % sources.size()];
                    notchState state = songState(source.empty() ? "Local" : "Online", random() % 2 == 0);
                    state.enabled = random() % 5 != 0;
                    presentation.update(state.enabled ? source : std::string(), fetch, show, state);
                }
            });
        }
        for (auto& thread : threads) thread.join();
        ASSERT_TRUE(waitUntilNoFetch(presentation));
        std::lock_guard lock(presentation.mu);
        finalState = presentation.state;
    }  // the destructor waits for every fetch task

    EXPECT_FALSE(overlapped.load());
    EXPECT_GT(fetchCalls.load(), 0);
    std::lock_guard lock(lastMutex);
    EXPECT_EQ(lastShown, finalState);
}

}  // namespace
}  // namespace orvina

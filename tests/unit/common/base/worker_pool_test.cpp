// The bounded worker pool: every accepted task runs, no more threads than the
// limit ever start, and a full queue refuses work with an error value. Built
// with ORVINA_SANITIZE=thread, the concurrent case is the pool's race check.
#include "common/base/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <stdexcept>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvina {
namespace {

// A gate that holds tasks until it opens.
class Gate {
public:
    // Counts the caller in before blocking, under one lock, so waitForWaiting cannot miss it. The
    // count never goes down.
    void wait() {
        std::unique_lock lock(mu_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Returns once at least count tasks have reached the gate, which proves that many pool threads
    // are occupied.
    void waitForWaiting(int count) {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }
    // The gate stays open for good, so a later wait() passes straight through. Both kinds of
    // waiter share one condition variable, hence notify_all.
    void open() {
        std::lock_guard lock(mu_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST(WorkerPool, RefusesWorkBeyondItsThreadsAndQueue) {
    // The gate and the counter are declared outside the pool's scope because its tasks use them by
    // reference until the pool ends.
    Gate gate;
    std::atomic<int> ran{0};
    {
        WorkerPool pool("test calls", {2, 3});
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(pool.submit([&] { gate.wait(); ++ran; }).ok());
        // Until both tasks have started they may still take up places in the queue, and one of the
        // next three could be refused. From here on, 2 tasks run, 3 fit in the queue and the sixth
        // is refused.
        gate.waitForWaiting(2);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.submit([&] { ++ran; }).ok()) << i;
        auto refused = pool.submit([&] { ++ran; });
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, "test calls: too many at once");
        EXPECT_EQ(pool.threadCount(), 2u);
        // Must come before the pool's end, which waits for the tasks held at the gate.
        gate.open();
    }  // the pool's end lets every accepted task finish
    EXPECT_EQ(ran.load(), 5);
}

TEST(WorkerPool, ManyCallersAtOnceRunEveryAcceptedTaskOnBoundedThreads) {
    std::atomic<int> accepted{0}, refused{0}, ran{0}, running{0}, mostAtOnce{0};
    {
        WorkerPool pool("test calls", {4, 16});
        std::vector<std::thread> callers;
        for (int caller = 0; caller < 8; ++caller) {
            callers.emplace_back([&] {
                for (int call = 0; call < 200; ++call) {
                    auto submitted = pool.submit([&] {
                        int now = ++running;
                        // Raises the recorded maximum without a lock. With now at 3 and seen at 2,
                        // the exchange stores 3; if another thread changed the value first, seen
                        // is reloaded, and the loop ends once it is no longer below now.
                        int seen = mostAtOnce.load();
                        while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
                        }
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                        --running;
                        ++ran;
                    });
                    // The conditional picks the counter itself, so exactly one of the two goes up
                    // per call.
                    ++(submitted.ok() ? accepted : refused);
                }
            });
        }
        for (auto& caller : callers) caller.join();
        EXPECT_LE(pool.threadCount(), 4u);
    }
    // 8 callers times 200 calls. The pool has ended by now, so no accepted task is still pending
    // when the counts are compared.
    EXPECT_EQ(accepted + refused, 1600);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(ran.load(), accepted.load());
    EXPECT_LE(mostAtOnce.load(), 4);
}

TEST(WorkerPool, ATaskThatThrowsLeavesItsThreadServing) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool("test calls", {1, 4});
        // With a limit of one thread there is no spare one to take the second task, so it runs
        // only if the pool goes on serving after the throw.
        ASSERT_TRUE(pool.submit([] { throw std::runtime_error("task failure"); }).ok());
        ASSERT_TRUE(pool.submit([&] { ++ran; }).ok());
    }
    EXPECT_EQ(ran.load(), 1);
}

TEST(DetachedThread, RunsTheWork) {
    std::promise<int> done;
    auto future = done.get_future();
    ASSERT_TRUE(startDetachedThread([&done] { done.set_value(7); }).ok());
    // A detached thread cannot be joined; get() is what waits for its work.
    EXPECT_EQ(future.get(), 7);
}

}  // namespace
}  // namespace orvina

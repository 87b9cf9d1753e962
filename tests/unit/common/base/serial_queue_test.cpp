// The ordered queue on a shared pool: tasks run one at a time in the order
// they were submitted, whatever the pool's width; a full queue and a pool
// that refuses work are error values, and the queue stays usable after both.
#include "common/base/serial_queue.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvina {
namespace {

TEST(SerialQueue, RunsTasksOneAtATimeInOrderOnAWidePool) {
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    {
        WorkerPool pool("test calls", {8, 64});
        SerialQueue queue("test reports", pool, 1000);
        for (int i = 0; i < 300; ++i) {
            auto queued = queue.submit([&, i] {
                if (running.fetch_add(1) != 0) overlapped = true;
                order.push_back(i);  // unguarded on purpose: overlapping tasks would race here
                if (i == 150) {
                    running.fetch_sub(1);
                    throw std::runtime_error("a task that fails");
                }
                running.fetch_sub(1);
            });
            ASSERT_TRUE(queued.ok()) << i;
        }
    }  // the queue's end waits for what it still holds
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(order[i], i);
}

TEST(SerialQueue, RefusesBeyondItsLimitAndTakesWorkAgainOnceDrained) {
    std::mutex mu;
    std::condition_variable changed;
    bool started = false, open = false;
    std::atomic<int> ran{0};
    WorkerPool pool("test calls", {2, 8});
    {
        SerialQueue queue("test reports", pool, 2);
        ASSERT_TRUE(queue.submit([&] {
            std::unique_lock lock(mu);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            ++ran;
        }).ok());
        {
            std::unique_lock lock(mu);
            changed.wait(lock, [&] { return started; });
        }
        ASSERT_TRUE(queue.submit([&] { ++ran; }).ok());
        ASSERT_TRUE(queue.submit([&] { ++ran; }).ok());
        auto refused = queue.submit([&] { ++ran; });
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, "test reports: too many at once");
        {
            std::lock_guard lock(mu);
            open = true;
        }
        changed.notify_all();
        while (ran.load() < 3) std::this_thread::yield();
        ASSERT_TRUE(queue.submit([&] { ++ran; }).ok());
        while (ran.load() < 4) std::this_thread::yield();
    }
}

TEST(SerialQueue, APoolThatRefusesWorkIsAnErrorAndLeavesNothingQueued) {
    WorkerPool none("test calls", {0, 0});
    SerialQueue queue("test reports", none, 4);
    for (int i = 0; i < 6; ++i) {  // more than the limit: a refused task must not stay behind
        auto refused = queue.submit([] {});
        ASSERT_FALSE(refused.ok()) << i;
        EXPECT_EQ(refused.error().message, "test calls: too many at once");
    }
}

}  // namespace
}  // namespace orvina

// A bounded pool of worker threads with a bounded queue, for work that comes
// from outside at a rate nobody controls (page calls, media requests). Threads
// are started as work arrives, up to the limit, and then kept. When the queue
// is full, or no thread can be had at all, submit() refuses the work with an
// error value; the caller answers its requester with it. Nothing here throws.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/base/result.h"

namespace orvina {

struct WorkerPoolLimits {
    std::size_t threads = 8;  // at most this many tasks run at once
    std::size_t queued = 64;  // at most this many wait for a thread
};

class WorkerPool {
public:
    // `name` starts the error texts ("media requests: too many at once").
    WorkerPool(std::string name, WorkerPoolLimits limits);
    // Stops taking work, lets the queued and running tasks finish and joins the threads.
    ~WorkerPool();
    // The same, before the pool goes: for an owner that lives on but whose
    // work must end (the shell, as the process ends). Later submits are refused.
    void stop();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `task`. The task must not throw; if it does, the exception is
    // dropped so that the thread lives on.
    Result<void> submit(std::function<void()> task);

    // Threads started so far (never more than the limit).
    std::size_t threadCount() const;

private:
    void work();

    const std::string name_;
    const WorkerPoolLimits limits_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// Runs `task` on the calling thread and then lets go of what it holds; an
// exception it throws is dropped (a task reports its failures itself, and the
// thread running it must outlive it).
void runTask(std::function<void()>& task) noexcept;

// Runs `work` on a detached thread of its own, for the few long-lived or
// one-off threads that no pool serves. A thread the system refuses is an
// error value, not an exception on its way to std::terminate.
Result<void> startDetachedThread(std::function<void()> work);

}  // namespace orvina

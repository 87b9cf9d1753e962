// Runs tasks one at a time, in the order they were submitted, on threads of a
// shared worker pool. For calls whose order matters (each one replaces what
// the one before it said) but which must not wait on the main thread or on a
// thread of their own. While tasks wait, one task of the pool drains them;
// when none wait, the queue holds no thread at all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "common/base/result.h"
#include "common/base/worker_pool.h"

namespace orvina {

class SerialQueue {
public:
    // `name` starts the error texts; at most `limit` tasks wait at once. The
    // pool must outlive the queue.
    SerialQueue(std::string name, WorkerPool& pool, std::size_t limit);
    // Waits until every task taken has run.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `task` behind those submitted before it. Refused with an error
    // value when `limit` tasks already wait or the pool refuses to drain
    // them. A task that throws is dropped; the ones behind it still run.
    Result<void> submit(std::function<void()> task);

private:
    void drain();

    const std::string name_;
    WorkerPool& pool_;
    const std::size_t limit_;
    std::mutex mu_;
    std::condition_variable drained_;
    std::deque<std::function<void()>> waiting_;
    bool draining_ = false;  // a task of the pool is running or about to run drain()
};

}  // namespace orvina

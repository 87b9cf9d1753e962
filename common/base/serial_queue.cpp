#include "common/base/serial_queue.h"

#include <new>

namespace orvina {

SerialQueue::SerialQueue(std::string name, WorkerPool& pool, std::size_t limit)
    : name_(std::move(name)), pool_(pool), limit_(limit) {}

SerialQueue::~SerialQueue() {
    std::unique_lock lock(mu_);
    drained_.wait(lock, [this] { return !draining_; });
}

Result<void> SerialQueue::submit(std::function<void()> task) {
    std::lock_guard lock(mu_);
    if (waiting_.size() >= limit_) return makeError(name_ + ": too many at once");
    try {
        waiting_.push_back(std::move(task));
    } catch (const std::bad_alloc&) {
        return makeError(name_ + ": out of memory");
    }
    if (draining_) return success();
    // Nothing is draining, so the queue held nothing before this task. The
    // pool's lock is taken under ours; drain() never holds ours while it
    // calls into the pool, so the two cannot wait on each other.
    auto started = pool_.submit([this] { drain(); });
    if (!started.ok()) {
        waiting_.pop_back();
        return started;
    }
    draining_ = true;
    return success();
}

void SerialQueue::drain() {
    std::unique_lock lock(mu_);
    while (!waiting_.empty()) {
        std::function<void()> task = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        runTask(task);  // a task that throws does not stop the ones behind it
        lock.lock();
    }
    draining_ = false;
    drained_.notify_all();
}

}  // namespace orvina

#include "common/base/worker_pool.h"

#include <system_error>

namespace orvina {

WorkerPool::WorkerPool(std::string name, WorkerPoolLimits limits) : name_(std::move(name)), limits_(limits) {}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (auto& thread : threads) thread.join();
}

Result<void> WorkerPool::submit(std::function<void()> task) {
    std::unique_lock lock(mu_);
    if (stopping_) return makeError(name_ + ": shutting down");
    // Idle threads take the tasks already queued first; only what is left
    // over waits.
    bool threadFree = idle_ > queue_.size();
    std::size_t waiting = threadFree ? 0 : queue_.size() - idle_;
    bool startThread = !threadFree && threads_.size() < limits_.threads;
    if (!threadFree && !startThread && waiting >= limits_.queued) return makeError(name_ + ": too many at once");
    try {
        queue_.push_back(std::move(task));
    } catch (const std::bad_alloc&) {
        return makeError(name_ + ": out of memory");
    }
    if (startThread) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (const std::exception&) {
            // The system refuses a thread (a task limit, memory). With threads
            // of our own the task waits for one of them, within the queue's
            // limit; without any it would wait forever, so it is refused.
            if (threads_.empty() || waiting >= limits_.queued) {
                queue_.pop_back();
                return makeError(name_ + (threads_.empty() ? ": could not start a thread" : ": too many at once"));
            }
        }
    }
    lock.unlock();
    wake_.notify_one();
    return success();
}

std::size_t WorkerPool::threadCount() const {
    std::lock_guard lock(mu_);
    return threads_.size();
}

void WorkerPool::work() {
    std::unique_lock lock(mu_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping, with nothing left to do
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        runTask(task);  // whatever the task holds goes before the lock is taken again
        lock.lock();
    }
}

void runTask(std::function<void()>& task) noexcept {
    try {
        task();
    } catch (...) {
    }
    task = nullptr;
}

Result<void> startDetachedThread(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::exception&) {
        return makeError("could not start a thread");
    }
    return success();
}

}  // namespace orvina

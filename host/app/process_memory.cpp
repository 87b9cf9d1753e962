#include "host/app/process_memory.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "common/base/worker_pool.h"

namespace orvina {

namespace {

// Threads share this many arenas instead of one per thread up to eight per
// core: the app's threads mostly wait, so they seldom contend for one.
constexpr int arenas = 2;
// Long enough for an answer handed to the page to have been fetched and freed.
constexpr std::chrono::seconds releaseDelay{2};

class FreedMemoryRelease {
public:
    void ask() {
        std::lock_guard lock(mutex_);
        if (pending_) return;
        pending_ = true;
        if (!started_) {
            started_ = true;
            // Without a thread the memory simply stays with the process.
            (void)startDetachedThread([this] { run(); });
        }
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_; });
            lock.unlock();
            std::this_thread::sleep_for(releaseDelay);
            lock.lock();
            // Cleared first: work during the release asks for the next one.
            pending_ = false;
            lock.unlock();
#if defined(__GLIBC__)
            malloc_trim(0);
#endif
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool started_ = false;
};

}  // namespace

void tuneProcessMemory() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, arenas);
#endif
}

void releaseFreedMemorySoon() {
    // Lives as long as the process: its thread never ends.
    static auto* release = new FreedMemoryRelease;
    release->ask();
}

std::vector<shell::BoundMethod> releasingAfterEachCall(std::vector<shell::BoundMethod> methods) {
    for (auto& method : methods) {
        method.invoke = [invoke = std::move(method.invoke)](const nlohmann::json& arguments) {
            auto answer = invoke(arguments);
            releaseFreedMemorySoon();
            return answer;
        };
    }
    return methods;
}

}  // namespace orvina

// Notifications of changes in music folders (Linux inotify): every folder
// below a watched one is watched too, new ones as they appear. Changes are
// gathered until the folders have been quiet for a moment (or a longest wait
// has passed), so that a copy of 500 files is handed on as one batch of
// folders to look at, not 500 events.
#pragma once

#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvina {

struct FolderWatchTiming {
    std::chrono::milliseconds quiet{1500};    // no event for this long ends a batch
    std::chrono::milliseconds longest{10000}; // nor does a batch wait longer than this
};

class FolderWatch {
public:
    explicit FolderWatch(FolderWatchTiming timing = {});
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Whether notifications can be had at all (the kernel gave an inotify instance).
    bool available() const { return inotify_ >= 0; }

    // Watches `root` and every visible folder below it (links not followed).
    // False when the root, or a folder below it, cannot be watched (gone,
    // not readable, the system's limit of watches reached): changes there
    // are then found only by looking again.
    bool watch(const std::string& root);
    // Stops watching `root` and what is below it.
    void unwatch(const std::string& root);

    struct Changes {
        std::vector<std::string> folders;    // folders where something changed, none inside another
        std::vector<std::string> lostRoots;  // watched roots that were deleted or moved away
        bool overflow = false;               // events were lost: look at every root again
        bool woken = false;                  // wake() was called
    };
    // Blocks until a batch has settled, `deadline` has passed or wake() is called.
    Changes wait(std::chrono::steady_clock::time_point deadline);
    // Ends a wait() from another thread.
    void wake();

private:
    bool addTree(const std::string& folder, const std::string& root);
    void forget(int descriptor);
    // Reads what the kernel has; gives whether anything worth a look came.
    bool readEvents(Changes& changes);

    FolderWatchTiming timing_;
    int inotify_ = -1;
    int wakeFd_ = -1;
    struct Watched {
        std::string path;
        std::string root;
    };
    std::unordered_map<int, Watched> watches_;
    std::unordered_set<std::string> roots_;
    std::unordered_set<std::string> pending_;
    std::unordered_set<std::string> lost_;
    bool overflow_ = false;
};

}  // namespace orvina

/*
 * Turns inotify events from the visible folders below each root into settled batches of folders.
 * watch() goes through addTree(), which records each watch descriptor's path and root in watches_;
 * readEvents() looks the descriptor up there and fills pending_, lost_ and overflow_. wait() hands
 * these three over and clears them only once the batch has settled, so an unfinished batch lives
 * on between calls. Nothing here is locked: wake(), which touches just the eventfd, is the method
 * that may run beside a wait() on another thread.
 */
#include "host/music_folders/folder_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/base/file_util.h"
#include "common/base/text.h"
#include "host/library/media_types.h"

namespace orvina {
namespace {

// IN_MODIFY keeps a batch open while a long copy is still writing, as each write moves the quiet
// time on. The last three are conditions, not events: adding fails for a file or a link, and files
// already unlinked but still open no longer report.
constexpr std::uint32_t folderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE |
                                       IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                       IN_EXCL_UNLINK;
constexpr std::size_t maxDepth = 64;

bool isAudioName(std::string_view name) {
    auto dot = name.rfind('.');
    return dot != std::string_view::npos && !mediaTypeForExtension(lowerAscii(name.substr(dot))).empty();
}

// The slash is what keeps "/music2" out of "/music"; the size test comes first so that
// inner[outer.size()] is a real character.
bool within(const std::string& inner, const std::string& outer) {
    return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/');
}

// The folders of `found` with those inside another left out.
std::vector<std::string> outermost(const std::unordered_set<std::string>& found) {
    std::vector<std::string> folders(found.begin(), found.end());
    std::sort(folders.begin(), folders.end());
    std::vector<std::string> kept;
    for (auto& folder : folders)
        if (kept.empty() || !within(folder, kept.back())) kept.push_back(std::move(folder));
    return kept;
}

}  // namespace

FolderWatch::FolderWatch(FolderWatchTiming timing) : timing_(timing) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FolderWatch::~FolderWatch() {
    if (inotify_ >= 0) ::close(inotify_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool FolderWatch::watch(const std::string& root) {
    if (inotify_ < 0) return false;
    roots_.insert(root);
    return addTree(root, root);
}

bool FolderWatch::addTree(const std::string& top, const std::string& root) {
    // Folders to watch, depth first; a folder that cannot be watched makes
    // the whole root one that is only looked at again on request.
    std::vector<std::pair<std::string, std::size_t>> todo = {{top, 0}};
    bool complete = true;
    while (!todo.empty()) {
        auto [folder, depth] = std::move(todo.back());
        todo.pop_back();
        // Watched before it is listed: a subfolder made in between shows up in the listing or as
        // an event, maybe both. Adding a folder that already has a watch gives the same
        // descriptor, so a folder moved inside the tree gets its new path here.
        int descriptor = ::inotify_add_watch(inotify_, folder.c_str(), folderEvents);
        if (descriptor < 0) {
            if (errno != ENOENT && errno != ENOTDIR) complete = false;
            if (folder == top) return false;
            continue;
        }
        watches_[descriptor] = Watched{folder, root};
        if (depth >= maxDepth) continue;
        DIR* directory = ::opendir(folder.c_str());
        if (!directory) {
            complete = false;
            continue;
        }
        while (const dirent* entry = ::readdir(directory)) {
            if (entry->d_name[0] == '.') continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_DIR) todo.emplace_back(joinPath(folder, entry->d_name), depth + 1);
        }
        ::closedir(directory);
    }
    return complete;
}

void FolderWatch::unwatch(const std::string& root) {
    roots_.erase(root);
    // The kernel answers each removal with IN_IGNORED; by then the descriptor is no longer in
    // watches_, and readEvents() passes it over.
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->second.root == root) {
            ::inotify_rm_watch(inotify_, it->first);
            it = watches_.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(pending_, [&](const std::string& folder) { return within(folder, root); });
}

void FolderWatch::forget(int descriptor) { watches_.erase(descriptor); }

bool FolderWatch::readEvents(Changes&) {
    alignas(inotify_event) char buffer[16 * 1024];
    bool any = false;
    for (;;) {
        ssize_t count = ::read(inotify_, buffer, sizeof buffer);
        if (count <= 0) break;
        for (ssize_t offset = 0; offset < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Must come before the lookup: the overflow event carries descriptor -1, which
            // watches_ doesn't hold.
            if (event->mask & IN_Q_OVERFLOW) {
                overflow_ = true;
                any = true;
                continue;
            }
            auto found = watches_.find(event->wd);
            if (found == watches_.end()) continue;
            const Watched watched = found->second;
            if (event->mask & IN_IGNORED) {
                forget(event->wd);
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                if (watched.path == watched.root && roots_.count(watched.root)) {
                    lost_.insert(watched.root);
                    any = true;
                }
                continue;
            }
            std::string name = event->len ? std::string(event->name) : std::string();
            if (name.empty() || name[0] == '.') continue;
            const bool folder = (event->mask & IN_ISDIR) != 0;
            if (!folder && !isAudioName(name)) continue;
            // Files may land in a new folder before its watch exists; noting the parent below
            // makes the next look cover them anyway.
            if (folder && (event->mask & (IN_CREATE | IN_MOVED_TO)))
                (void)addTree(joinPath(watched.path, name), watched.root);
            pending_.insert(watched.path);
            any = true;
        }
    }
    return any;
}

FolderWatch::Changes FolderWatch::wait(std::chrono::steady_clock::time_point deadline) {
    using clock = std::chrono::steady_clock;
    Changes changes;
    auto first = clock::now();
    auto last = first;
    // What an earlier wait() left unsettled counts again from now: its quiet time starts anew.
    bool gathering = !pending_.empty() || overflow_ || !lost_.empty();
    for (;;) {
        auto now = clock::now();
        auto until = deadline;
        // With the default timing, events coming every second never leave 1500 ms of quiet, so the
        // batch ends 10 s after its first event. The caller's deadline still comes first if it is
        // nearer.
        if (gathering) until = std::min({until, last + timing_.quiet, first + timing_.longest});
        if (now >= until) break;
        // The 1 makes up for the cast's rounding down: with 0.4 ms left, poll would get 0 and the
        // loop would spin.
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        pollfd polled[2] = {{inotify_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int ready = ::poll(polled, 2, static_cast<int>(std::min<long long>(wait, 60'000)));
        if (ready < 0 && errno != EINTR) break;
        // Reading sets the eventfd back to 0, so several wakes end one wait. Events that came at
        // the same moment stay in the kernel for the next call.
        if (polled[1].revents & POLLIN) {
            std::uint64_t value = 0;
            (void)::read(wakeFd_, &value, sizeof value);
            changes.woken = true;
            break;
        }
        if ((polled[0].revents & POLLIN) && readEvents(changes)) {
            last = clock::now();
            if (!gathering) first = last;
            gathering = true;
        }
    }
    // A batch is handed on only once it has settled; a wake or the deadline
    // leaves an unsettled one for the next wait.
    auto now = clock::now();
    bool settled = gathering && (now >= last + timing_.quiet || now >= first + timing_.longest);
    if (settled || (!changes.woken && gathering && now >= deadline && now >= last + timing_.quiet)) {
        changes.folders = outermost(pending_);
        changes.lostRoots.assign(lost_.begin(), lost_.end());
        changes.overflow = overflow_;
        pending_.clear();
        lost_.clear();
        overflow_ = false;
    }
    return changes;
}

void FolderWatch::wake() {
    // The count stays in the eventfd until it is read, so a wake sent before wait() begins is not
    // lost.
    std::uint64_t one = 1;
    if (wakeFd_ >= 0) (void)::write(wakeFd_, &one, sizeof one);
}

}  // namespace orvina

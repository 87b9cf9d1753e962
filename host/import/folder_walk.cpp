#include "host/import/folder_walk.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "common/base/file_util.h"
#include "common/base/result.h"

namespace orvina {
namespace {

struct Entry {
    std::string name;
    unsigned char type;  // DT_* from the folder, DT_UNKNOWN when the file system does not say
};

// One open folder of the walk: its stream and the batch of entries in hand.
struct Frame {
    DIR* directory = nullptr;
    std::string path;
    std::vector<Entry> batch;
    std::size_t next = 0;
    bool exhausted = false;
};

std::string reasonFor(const char* what, int errorNumber) { return std::string(what) + ": " + systemError(errorNumber).message; }

unsigned char typeOfMode(mode_t mode) {
    if (S_ISDIR(mode)) return DT_DIR;
    if (S_ISLNK(mode)) return DT_LNK;
    return DT_REG;  // a device, pipe or socket: offered to the visitor, which refuses it as not regular
}

// Reads the next batch of visible entries in name order. A read error ends
// the folder and is given as the reason.
std::string readBatch(Frame& frame, std::size_t size) {
    frame.batch.clear();
    frame.next = 0;
    while (frame.batch.size() < size) {
        errno = 0;
        const dirent* entry = ::readdir(frame.directory);
        if (!entry) {
            frame.exhausted = true;
            if (errno != 0) return reasonFor("cannot read the folder", errno);
            break;
        }
        if (entry->d_name[0] == '.') continue;  // hidden, "." and ".." included
        frame.batch.push_back(Entry{entry->d_name, entry->d_type});
    }
    std::sort(frame.batch.begin(), frame.batch.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return {};
}

class Walk {
public:
    Walk(FolderWalkVisitor& visitor, const WalkLimits& limits) : visitor_(visitor), limits_(limits) {}
    ~Walk() {
        for (auto& frame : stack_) ::closedir(frame.directory);
    }

    bool run(const std::string& folder) {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return visitor_.failure(folder, reasonFor("cannot open the folder", errno));
        if (!push(fd, folder)) return false;
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            if (top.next == top.batch.size()) {
                if (top.exhausted) {
                    pop();
                    continue;
                }
                std::string problem = readBatch(top, limits_.batchEntries);
                if (!problem.empty() && !visitor_.failure(top.path, problem)) return false;
                continue;
            }
            Entry entry = std::move(top.batch[top.next++]);
            if (!visit(top, entry)) return false;
        }
        return true;
    }

private:
    bool push(int fd, const std::string& path) {
        DIR* directory = ::fdopendir(fd);
        if (!directory) {
            int error = errno;
            ::close(fd);
            return visitor_.failure(path, reasonFor("cannot open the folder", error));
        }
        stack_.push_back(Frame{directory, path, {}, 0, false});
        return true;
    }

    void pop() {
        ::closedir(stack_.back().directory);
        stack_.pop_back();
    }

    // `frame` may move when a folder is pushed; nothing here uses it after that.
    bool visit(Frame& frame, const Entry& entry) {
        std::string path = joinPath(frame.path, entry.name);
        int folderFd = ::dirfd(frame.directory);
        unsigned char type = entry.type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(folderFd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) return true;  // gone since the folder was read
                // Offered as a file: opening it gives the visitor the reason.
                return visitor_.file(folderFd, entry.name, path);
            }
            type = typeOfMode(info.st_mode);
        }
        if (type == DT_LNK) return visitor_.link(path);
        if (type == DT_DIR) {
            if (stack_.size() > limits_.maxDepth) return visitor_.failure(path, "folders are nested too deeply");
            int fd = ::openat(folderFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                // Replaced by a link or a file since the folder was read: not a folder to enter.
                if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT) return true;
                return visitor_.failure(path, reasonFor("cannot open the folder", errno));
            }
            return push(fd, path);
        }
        return visitor_.file(folderFd, entry.name, path);
    }

    FolderWalkVisitor& visitor_;
    const WalkLimits& limits_;
    std::vector<Frame> stack_;
};

}  // namespace

bool walkFolder(const std::string& folder, FolderWalkVisitor& visitor, const WalkLimits& limits) {
    return Walk(visitor, limits).run(folder);
}

}  // namespace orvina

#include "common/base/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <openssl/rand.h>

#include "common/base/file_util.h"

namespace orvina {

namespace {

// An unnamed file in `folder` that bears its lock before it gets `path` as
// its name (O_TMPFILE, then a link through /proc): no clean-up can see it
// unlocked. -1 with errno EEXIST when the name is taken, other errnos where
// the file system or a missing /proc do not allow it.
int createLockedUnderName(const std::string& folder, const std::string& path) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd;
    }
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

Result<AtomicFile> AtomicFile::create(const std::string& folder, std::string_view prefix) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[10];
        if (RAND_bytes(random, sizeof random) != 1) return makeError("could not draw a random file name");
        std::string name(prefix);
        for (unsigned char byte : random) name += digits[byte % 36];
        std::string path = joinPath(folder, name);
        int fd = createLockedUnderName(folder, path);
        if (fd < 0 && errno != EEXIST) {
            // Where that is not to be had, the lock follows the name at
            // once; only a clean-up in that very moment could miss it.
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) (void)::flock(fd, LOCK_EX | LOCK_NB);
        }
        if (fd >= 0) {
            FileDescriptor lock(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
            return AtomicFile(FileDescriptor(fd), std::move(lock), folder, std::move(path));
        }
        if (errno != EEXIST) return systemError("open", path, errno);
    }
    return makeError("could not create a temporary file in " + folder);
}

AtomicFile::AtomicFile(FileDescriptor file, FileDescriptor lock, std::string folder, std::string temporaryPath)
    : folder_(std::move(folder)),
      temporaryPath_(std::move(temporaryPath)),
      lock_(std::move(lock)),
      file_(std::move(file)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      temporaryPath_(std::exchange(other.temporaryPath_, std::string())),
      lock_(std::move(other.lock_)),
      file_(std::move(other.file_)) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
        folder_ = std::move(other.folder_);
        temporaryPath_ = std::exchange(other.temporaryPath_, std::string());
        lock_ = std::move(other.lock_);
        file_ = std::move(other.file_);
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    // The descriptors close after this body, and with them the lock:
    // unlinking an open file is fine.
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
}

Result<void> AtomicFile::finish(Flush flush) {
    // The bytes must be on disk before a rename makes them the real file, or a
    // power cut could leave an empty or partly written file in place of the old one.
    Result<void> flushed = success();
    if (flush == Flush::now && file_.get() >= 0 && ::fsync(file_.get()) != 0)
        flushed = systemError("fsync", temporaryPath_, errno);
    auto closed = file_.close();
    if (!flushed.ok()) return flushed;
    return closed;
}

Result<void> AtomicFile::moveTo(const std::string& path, Flush flush) {
    if (file_.get() >= 0) {
        auto finished = finish(flush);
        if (!finished.ok()) return finished;
    }
    if (::rename(temporaryPath_.c_str(), path.c_str()) != 0) return systemError("rename", temporaryPath_, errno);
    temporaryPath_.clear();
    (void)lock_.close();
    if (flush == Flush::now) (void)syncFolder(folder_);
    return success();
}

bool removeAbandonedTemporary(int folderFd, const char* name) {
    FileDescriptor file(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        // A link, a folder or a FIFO under a temporary's name is no writer's.
        if (file.get() < 0 && errno != ELOOP) return false;
        return ::unlinkat(folderFd, name, 0) == 0;
    }
    // Held while it is deleted; a writer holds it for as long as it writes.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return false;
    return ::unlinkat(folderFd, name, 0) == 0;
}

Result<void> replaceFileAtomically(const std::string& path, std::string_view bytes, std::string_view temporaryPrefix,
                                   Flush flush) {
    auto file = AtomicFile::create(parentFolder(path), temporaryPrefix);
    if (!file.ok()) return file.error();
    auto written = writeAll(file.value().fd(), bytes.data(), bytes.size());
    // Closed even when the write failed; the write's error comes first.
    auto finished = file.value().finish(flush);
    if (!written.ok()) return written;
    if (!finished.ok()) return finished;
    return file.value().moveTo(path, flush);
}

}  // namespace orvina

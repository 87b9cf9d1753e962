/*
 * Wraps POSIX file calls so that failures come back as Result values instead of errno. Interrupted
 * reads and writes are resumed, and errno is copied before any close that could overwrite it.
 * FileDescriptor owns one descriptor, with -1 meaning none, and closes it at most once.
 */
#include "common/base/file_util.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvina {

std::string joinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // An empty folder adds no slash, so the name stays relative instead of landing at the root.
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    return path;
}

std::string parentFolder(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Works from the deepest folder upwards: for "/a/b/c" with only "/a" present, it recurses to
// "/a/b", then to "/a", which ends the recursion, and creates b and c on the way back. Folders
// that already exist keep their mode.
Result<void> makeFolders(const std::string& path, unsigned mode) {
    if (path.empty()) return makeError("mkdir: empty path");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return success();
        return systemError("mkdir", path, ENOTDIR);
    }
    auto slash = path.find_last_of('/');
    // A slash at position 0 means the parent is the root, which needs no creating.
    if (slash != std::string::npos && slash > 0) {
        auto parent = makeFolders(path.substr(0, slash), mode);
        if (!parent.ok()) return parent;
    }
    // Someone else may create the folder between the stat and this call. A path ending in "/" also
    // arrives here with its folder just made by the recursion.
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return systemError("mkdir", path, errno);
    return success();
}

Result<void> writeAll(int fd, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return systemError(errno);
        }
        // A write may take only part of the data, so the next one starts after what was accepted.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return success();
}

Result<void> syncFolder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemError("open", folder, errno);
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0) return systemError("fsync", folder, error);
    return success();
}

Result<void> syncFileSystem(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return systemError("open", folder, errno);
    int result = ::syncfs(fd);
    int error = errno;
    ::close(fd);
    if (result != 0) return systemError("syncfs", folder, error);
    return success();
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path, std::size_t maxBytes) {
    // O_NONBLOCK so that a FIFO in the file's place cannot hold the caller
    // waiting for a writer; the type check below then refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Only a missing file counts as absent; a refused permission, for instance, is an error,
        // and an empty file gives an empty string.
        if (errno == ENOENT) return std::optional<std::string>{};
        return systemError("open", path, errno);
    }
    FileDescriptor file(fd);
    // Asking the open descriptor rather than the path ensures that the file checked is the one
    // read, even if the name is replaced meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) != 0) return systemError("stat", path, errno);
    // A device (a link to /dev/zero), a FIFO or a folder never ends or is no file.
    if (!S_ISREG(info.st_mode)) return makeError("read " + path + ": not a regular file");
    // Checked before the reserve below, so an oversized file costs no memory. A file of exactly
    // `maxBytes` is accepted.
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return makeError("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            return systemError("read", path, errno);
        }
        if (count == 0) break;
        // The file may grow while it is read; the limit holds all the same.
        if (bytes.size() + static_cast<std::size_t>(count) > maxBytes)
            return makeError("read " + path + ": larger than " + std::to_string(maxBytes) + " bytes");
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return std::optional<std::string>(std::move(bytes));
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check, assigning an object to itself would close its descriptor and lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Result<void> FileDescriptor::close() {
    if (fd_ < 0) return success();
    int result = ::close(fd_);
    int error = errno;
    // Cleared even when the close failed: Linux has released the number by then, and the
    // destructor closing it again could hit a file opened since. A second call therefore succeeds
    // without doing anything.
    fd_ = -1;
    if (result != 0) return systemError(error);
    return success();
}

}  // namespace orvina

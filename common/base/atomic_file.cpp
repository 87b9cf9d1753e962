#include "common/base/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <openssl/rand.h>

#include "common/base/file_util.h"

namespace orvina {


Result<AtomicFile> AtomicFile::create(const std::string& folder, std::string_view prefix) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[10];
        if (RAND_bytes(random, sizeof random) != 1) return makeError("could not draw a random file name");
        std::string name(prefix);
        for (unsigned char byte : random) name += digits[byte % 36];
        std::string path = joinPath(folder, name);
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return AtomicFile(FileDescriptor(fd), folder, std::move(path));
        if (errno != EEXIST) return systemError("open", path, errno);
    }
    return makeError("could not create a temporary file in " + folder);
}

AtomicFile::AtomicFile(FileDescriptor file, std::string folder, std::string temporaryPath)
    : file_(std::move(file)), folder_(std::move(folder)), temporaryPath_(std::move(temporaryPath)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file_(std::move(other.file_)),
      folder_(std::move(other.folder_)),
      temporaryPath_(std::exchange(other.temporaryPath_, std::string())) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
        file_ = std::move(other.file_);
        folder_ = std::move(other.folder_);
        temporaryPath_ = std::exchange(other.temporaryPath_, std::string());
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    // The descriptor closes after this body: unlinking an open file is fine.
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
    if (flush == Flush::now) (void)syncFolder(folder_);
    return success();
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

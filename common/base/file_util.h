// Small file-system operations shared by the library store, the import, the
// media handler and the artwork cache. Every failure is an Error with the
// system's words.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvina {

std::string joinPath(std::string_view folder, std::string_view name);
// The folder that holds `path`: everything before its last "/" ("." when
// there is none, "/" for a file at the root).
std::string parentFolder(const std::string& path);

// mkdir -p with `mode` for every folder it creates.
Result<void> makeFolders(const std::string& path, unsigned mode = 0700);

Result<void> writeAll(int fd, const void* data, std::size_t size);
// fsync of a folder, so that a rename inside it survives a power cut.
Result<void> syncFolder(const std::string& folder);
// Flushes every file and folder change of the file system that holds
// `folder` (syncfs). One call costs about as much as one fsync on a quiet
// disk, so a batch of new files is made durable at the price of one flush
// instead of one per file; it also flushes other programs' writes to the
// same file system, which is what makes it slow on a busy disk.
Result<void> syncFileSystem(const std::string& folder);

// The whole file, or nullopt when it does not exist. Only a regular file of
// at most `maxBytes` is read: anything else (a FIFO, a device, a folder, a
// link to one of them) is an error at once, never a wait or an endless read.
Result<std::optional<std::string>> readFileIfExists(const std::string& path, std::size_t maxBytes);

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and gives the close's result.
    Result<void> close();

private:
    int fd_;
};

}  // namespace orvina

// The lock that makes one process the owner of a folder, whatever path names
// it: an advisory lock (flock) on the file "library.lock" inside the folder,
// taken after the folder's path is resolved to its real one. Two spellings
// of one folder (a trailing slash, "//", a symbolic link on the way) reach
// the same file, and so does a process in another network or mount
// namespace that sees the same file system; the lock ends with the process
// that holds it, however it ends.
#pragma once

#include <string>

#include "common/base/file_util.h"
#include "common/base/result.h"

namespace orvina::shell {

inline constexpr const char* folderLockFileName = "library.lock";

struct FolderClaim {
    std::string realFolder;  // the folder's real path: the same for every spelling
    // Open and locked when this process now owns the folder; -1 when another
    // process holds the lock. Closing it ends the lock.
    FileDescriptor lock;
    bool owned() const { return lock.get() >= 0; }
};

// Creates the folder (mode 0700, parents included) when it is missing and
// tries its lock without waiting. An error only when the folder cannot be
// made, resolved or locked at all.
Result<FolderClaim> claimFolder(const std::string& folder);

}  // namespace orvina::shell

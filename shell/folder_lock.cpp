/*
 * Claims a folder by creating it, resolving its real path and locking a file inside it, in that
 * order, since realpath fails on a missing folder.
 */
#include "shell/folder_lock.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvina::shell {

Result<FolderClaim> claimFolder(const std::string& folder) {
    auto made = makeFolders(folder, 0700);
    if (!made.ok()) return made.error();
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (!resolved) return systemError("resolve", folder, errno);
    FolderClaim claim;
    claim.realFolder = resolved;
    std::free(resolved);

    const std::string path = joinPath(claim.realFolder, folderLockFileName);
    // Close-on-exec: a helper that inherited the descriptor would hold the
    // lock after this process has gone.
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (file.get() < 0) return systemError("open", path, errno);
    for (;;) {
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
            claim.lock = std::move(file);
            return claim;
        }
        // The lock is held through another open of the file, which is an answer and not an error:
        // the claim goes back with realFolder set and no descriptor, so owned() is false.
        if (errno == EWOULDBLOCK) return claim;
        // EINTR means a signal cut the call short, so the loop tries again.
        if (errno != EINTR) return systemError("lock", path, errno);
    }
}

}  // namespace orvina::shell

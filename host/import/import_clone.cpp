/*
 * Clones the source's extents into the destination through Linux's FICLONE and then digests the
 * clone. Every failure comes back as an error, upon which the import's beginCopy() copies the
 * bytes instead.
 */
#include "host/import/import_clone.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#endif

#include "common/base/file_util.h"

namespace orvina {

Result<CopyOutcome> cloneAndHash(int source, int destination, std::uint64_t maxBytes) {
#if defined(__linux__) && defined(FICLONE)
    // Whatever went wrong, the destination is left empty for the copy.
    auto emptied = [destination](Error error) -> Result<CopyOutcome> {
        (void)::ftruncate(destination, 0);
        (void)::lseek(destination, 0, SEEK_SET);
        return error;
    };
    // errno is read before emptied() runs, as its own system calls could overwrite it.
    if (::ioctl(destination, FICLONE, source) != 0) return emptied(systemError("clone", "audio file", errno));
    if (::lseek(destination, 0, SEEK_SET) != 0) return emptied(systemError("seek", "audio file", errno));
    // With -1 as destination, copyAndHash() only reads and digests the clone.
    auto hashed = copyAndHash(destination, -1, maxBytes);
    if (!hashed.ok()) return emptied(hashed.error());
    return hashed;
#else
    (void)source;
    (void)destination;
    (void)maxBytes;
    return makeError("clone audio file: not supported here");
#endif
}

}  // namespace orvina

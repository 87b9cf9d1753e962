// Every file that replaces another is written the same way: into a fresh
// hidden temporary file in the same folder, flushed to disk, then moved into
// place with one rename, after which the folder itself is flushed. A crash at
// any moment leaves either the old file or the new one whole, and at most a
// hidden temporary file beside it; on every other way out the temporary file
// is removed. The library index (".library-"), the import's audio and cover
// files (".import-") and the artwork cache (".artwork-") all go through here.
#pragma once

#include <string>
#include <string_view>

#include "common/base/file_util.h"
#include "common/base/result.h"

namespace orvina {

// When the bytes and the rename reach the disk. `now` flushes both before
// returning. `byCaller` leaves them in the page cache for a caller that
// flushes a whole batch at once (syncFileSystem) and treats nothing in the
// batch as saved before that: a crash before the flush may leave the new
// file empty or short under its final name, so such a caller must be able
// to tell (the import names files by the digest of their bytes).
enum class Flush { now, byCaller };

class AtomicFile {
public:
    // Creates folder/prefix + a random suffix, exclusively and with mode
    // 0600. The file bears an advisory lock (flock) from before its name
    // appears until it is moved into place or removed, so that a clean-up in
    // this or another process leaves it alone (removeAbandonedTemporary).
    static Result<AtomicFile> create(const std::string& folder, std::string_view prefix);

    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    // Removes the temporary file unless it was moved into place.
    ~AtomicFile();

    // The open temporary file to write to; -1 once finished.
    int fd() const { return file_.get(); }
    const std::string& temporaryPath() const { return temporaryPath_; }

    // Flushes what was written to disk and closes the file. The close happens
    // even when the flush fails; the first error is given.
    Result<void> finish(Flush flush = Flush::now);

    // Renames the finished file to `path`, replacing whatever is there in one
    // step, then flushes the folder so that the rename survives a power cut.
    // A failing folder flush is not reported: the new file is in place
    // already, and an error would make the caller undo a change that stands.
    Result<void> moveTo(const std::string& path, Flush flush = Flush::now);

private:
    AtomicFile(FileDescriptor file, FileDescriptor lock, std::string folder, std::string temporaryPath);

    std::string folder_;
    std::string temporaryPath_;  // empty once moved into place
    FileDescriptor lock_;        // the same open file as file_, kept past finish() for its lock
    FileDescriptor file_;
};

// Deletes the temporary file `name` in the folder open as `folderFd` when
// its writer has gone, which is when no one holds its lock. Anything but a
// regular file under that name is deleted too. Whether it was deleted.
bool removeAbandonedTemporary(int folderFd, const char* name);

// The whole sequence for bytes held in memory: `path` is replaced by `bytes`
// through a temporary file named `temporaryPrefix` + a random suffix in the
// folder of `path`. Gives the first error of creating, writing, flushing,
// closing or renaming.
Result<void> replaceFileAtomically(const std::string& path, std::string_view bytes, std::string_view temporaryPrefix,
                                   Flush flush = Flush::now);

}  // namespace orvina

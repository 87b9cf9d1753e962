// Copies a file into the library and digests, with SHA-256, the bytes that
// the copy holds, so that a stored file's name always matches its content
// even should the source change meanwhile.
//
// A small file goes through one buffer: read, digested, written. A large one
// is copied by the kernel (copy_file_range, which never brings its bytes into
// this process and may share them on file systems that can) while a second
// thread digests the copy from the page cache right behind it, so that the
// two costs overlap instead of adding up. Where the kernel cannot copy
// between the two files, the rest goes through the buffer, still digested
// behind by the other thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "common/base/result.h"

namespace orvina {

struct CopyOutcome {
    std::uint64_t bytesCopied = 0;
    std::string digestHex;  // 64 lower-case hexadecimal digits
};

// Files at least this large are copied by the kernel with the digest beside.
inline constexpr std::uint64_t parallelCopyBytes = 4u << 20;

class FileCopier {
public:
    FileCopier() = default;
    // Stops and joins the digest thread.
    ~FileCopier();
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // Reads `source` from its current position until its end or until
    // `maxBytes` have been read, writing every byte to `destination` (unless
    // it is -1, to digest alone), and digests what was written. Reading stops
    // at `maxBytes`, so a caller that passes its limit plus one can tell a
    // file that grew past the limit from one that fits. `destination` must be
    // empty, at offset 0 and open for reading as well as writing.
    Result<CopyOutcome> copyAndHash(int source, int destination, std::uint64_t maxBytes);

private:
    Result<CopyOutcome> copyThroughBuffer(int source, int destination, std::uint64_t maxBytes);
    Result<CopyOutcome> copyBesideDigest(int source, int destination, std::uint64_t maxBytes);
    void digestLoop();

    // The copy in hand, shared with the digest thread under mu_.
    std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool job_ = false;            // a copy is being digested
    int file_ = -1;               // the copy, read by the digest thread
    std::uint64_t written_ = 0;   // bytes of it written so far
    bool writtenAll_ = false;     // the copy has ended (or failed: abandoned_)
    bool abandoned_ = false;
    bool digested_ = false;       // the digest thread is done with the job
    std::string digestHex_;
    std::string digestError_;
    std::thread digester_;
    bool digesterFailed_ = false;  // no thread could be had: copies go through the buffer
};

// One copy with a copier of its own (tests, recovery).
Result<CopyOutcome> copyAndHash(int source, int destination, std::uint64_t maxBytes);

}  // namespace orvina

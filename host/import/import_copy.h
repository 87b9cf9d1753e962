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

#include <cstdint>
#include <memory>
#include <string>

#include "common/base/result.h"

namespace orvina {

struct CopyOutcome {
    std::uint64_t bytesCopied = 0;
    std::string digestHex;  // 64 lower-case hexadecimal digits
};

// Files at least this large are copied by the kernel with the digest beside.
inline constexpr std::uint64_t parallelCopyBytes = 4u << 20;

class FileCopier {
    struct Lane;

public:
    FileCopier();
    // Waits for the digests under way, then stops and joins their threads.
    ~FileCopier();
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // A file copied, whose digest may still be running on a thread of the
    // copier: an import goes on with the next file meanwhile, so that the
    // digests of two files run at once.
    class Copy {
    public:
        Copy(Copy&& other) noexcept;
        Copy& operator=(Copy&& other) noexcept;
        Copy(const Copy&) = delete;
        Copy& operator=(const Copy&) = delete;
        // Waits for the digest, should nobody have.
        ~Copy();
        // The copy's size and digest, once its digest is done.
        Result<CopyOutcome> wait();

    private:
        friend class FileCopier;
        explicit Copy(Result<CopyOutcome> outcome) : outcome_(std::move(outcome)) {}
        Copy(Lane* lane, std::uint64_t bytes) : lane_(lane), outcome_(CopyOutcome{bytes, {}}) {}
        Lane* lane_ = nullptr;
        Result<CopyOutcome> outcome_;
    };

    // Reads `source` from its current position until its end or until
    // `maxBytes` have been read, writing every byte to `destination` (unless
    // it is -1, to digest alone); its digest is of what was written. Reading
    // stops at `maxBytes`, so a caller that passes its limit plus one can
    // tell a file that grew past the limit from one that fits. `destination`
    // must be empty, at offset 0 and open for reading as well as writing, and
    // stay open until the copy's wait() has returned. At most two copies may
    // wait for their digests at once; a third is digested as it is copied.
    Result<Copy> start(int source, int destination, std::uint64_t maxBytes);

    // The same, waiting for the digest.
    Result<CopyOutcome> copyAndHash(int source, int destination, std::uint64_t maxBytes);

private:
    Result<CopyOutcome> copyThroughBuffer(int source, int destination, std::uint64_t maxBytes);
    Result<std::uint64_t> copyBesideDigest(Lane& lane, int source, int destination, std::uint64_t maxBytes);

    static constexpr std::size_t laneCount = 2;
    std::unique_ptr<Lane> lanes_[laneCount];
    bool digestersFailed_ = false;  // no thread could be had: copies go through the buffer
};

// One copy with a copier of its own (tests, recovery).
Result<CopyOutcome> copyAndHash(int source, int destination, std::uint64_t maxBytes);

}  // namespace orvina

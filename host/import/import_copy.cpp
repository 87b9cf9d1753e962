/*
 * Runs a copy either to its end on the calling thread, through one buffer, or with a Lane whose
 * thread digests the destination while the caller still writes it. start() picks the way and
 * returns a Copy, whose wait() collects the digest and frees the lane. The two threads meet in the
 * Lane: its job state changes under its mutex, and one condition variable carries the signals both
 * ways. A Copy may point into a lane, so the copier must outlive it.
 */
#include "host/import/import_copy.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "common/base/digest.h"
#include "common/base/file_util.h"

namespace orvina {
namespace {

constexpr std::size_t copyBlockSize = 64 * 1024;
// The kernel copies this much at a time, and the digest thread follows a
// piece behind.
constexpr std::size_t kernelCopyBytes = 8u << 20;
constexpr std::size_t digestBlockSize = 1u << 20;

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Null when there is no context or SHA-256 cannot be started, so that callers have one thing to
// test.
DigestContext startDigest() {
    DigestContext context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
    return context;
}

// An empty string means failure. It cannot be mistaken for a digest, as SHA-256 gives 32 bytes and
// so 64 digits.
std::string finishDigest(EVP_MD_CTX* context) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_DigestFinal_ex(context, digest, &digestSize) != 1) return {};
    return toHex(digest, digestSize);
}

// Whether copy_file_range refused this pair of files (another kind of file
// system, a file it cannot copy), so that the buffer must do.
bool kernelCannotCopy(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EBADF ||
           error == ETXTBSY || error == EPERM;
}

}  // namespace

// One digest thread and the copy it follows, shared under mu.
struct FileCopier::Lane {
    std::mutex mu;
    std::condition_variable wake;
    bool stopping = false;
    bool busy = false;            // a copy is being digested or waits to be collected
    bool job = false;             // the thread has a copy to digest
    int file = -1;                // the copy, read by the digest thread
    std::uint64_t written = 0;    // bytes of it written so far
    bool writtenAll = false;      // the copy has ended (or failed: abandoned)
    bool abandoned = false;
    bool digested = false;        // the thread is done with the job
    std::string digestHex;
    std::string digestError;
    std::thread thread;

    void digestLoop();
    // Waits for the digest and frees the lane.
    Result<std::string> collect();
};

FileCopier::FileCopier() = default;

FileCopier::~FileCopier() {
    for (auto& lane : lanes_) {
        if (!lane) continue;
        {
            std::unique_lock lock(lane->mu);
            // A job handed over must be digested before stopping is set: digestLoop() looks at
            // stopping first and would leave a waiting job undone. A digest that is done but not
            // collected does not hold this up.
            lane->wake.wait(lock, [&] { return !lane->job || lane->digested; });
            lane->stopping = true;
        }
        lane->wake.notify_all();
        if (lane->thread.joinable()) lane->thread.join();
    }
}

// The other Copy gives up its lane, so that each digest is collected once.
FileCopier::Copy::Copy(Copy&& other) noexcept
    : lane_(std::exchange(other.lane_, nullptr)), outcome_(std::move(other.outcome_)) {}

FileCopier::Copy& FileCopier::Copy::operator=(Copy&& other) noexcept {
    // The digest this Copy still owes is collected before the new lane is taken, as its old lane
    // would otherwise stay busy.
    if (this != &other) {
        (void)wait();
        lane_ = std::exchange(other.lane_, nullptr);
        outcome_ = std::move(other.outcome_);
    }
    return *this;
}

FileCopier::Copy::~Copy() { (void)wait(); }

// The first call collects the digest and lets go of the lane; later calls return the kept outcome.
// A digest that failed replaces the outcome, size included, although the bytes were written.
Result<CopyOutcome> FileCopier::Copy::wait() {
    if (lane_) {
        auto digest = lane_->collect();
        lane_ = nullptr;
        if (!digest.ok())
            outcome_ = digest.error();
        else if (outcome_.ok())
            outcome_.value().digestHex = std::move(digest.value());
    }
    return outcome_;
}

Result<std::string> FileCopier::Lane::collect() {
    std::unique_lock lock(mu);
    wake.wait(lock, [&] { return digested; });
    // digested stays true until copyBesideDigest() sets up the next job; with job false as well,
    // the thread sleeps on.
    job = false;
    busy = false;
    file = -1;
    wake.notify_all();
    if (!digestError.empty()) return makeError(digestError);
    return digestHex;
}

Result<FileCopier::Copy> FileCopier::start(int source, int destination, std::uint64_t maxBytes) {
    struct stat info {};
    // A destination of -1 has nothing to read back, and a source that is no regular file has no
    // size to go by, so both use the buffer. So does a file of 4,194,303 bytes, one short of the
    // limit.
    const bool large = destination >= 0 && ::fstat(source, &info) == 0 && S_ISREG(info.st_mode) &&
                       static_cast<std::uint64_t>(info.st_size) >= parallelCopyBytes;
    Lane* free = nullptr;
    if (large && !digestersFailed_) {
        for (auto& lane : lanes_) {
            if (!lane) lane = std::make_unique<Lane>();
            std::lock_guard lock(lane->mu);
            // busy is read here but set later, in copyBesideDigest(), under a separate lock. Calls
            // of start() on one copier must therefore not overlap.
            if (!lane->busy) {
                free = lane.get();
                break;
            }
        }
        // A lane's thread starts with its first copy and then serves later ones until the copier
        // ends.
        if (free && !free->thread.joinable()) {
            try {
                free->thread = std::thread([free] { free->digestLoop(); });
            } catch (const std::system_error&) {
                digestersFailed_ = true;
                free = nullptr;
            }
        }
    }
    // An error of the buffered copy is kept in the Copy and shows only at wait(), whereas one from
    // copyBesideDigest() is returned by start() itself. Callers have to check both.
    if (!free) return Copy(copyThroughBuffer(source, destination, maxBytes));
    auto copied = copyBesideDigest(*free, source, destination, maxBytes);
    if (!copied.ok()) return copied.error();
    return Copy(free, copied.value());
}

Result<CopyOutcome> FileCopier::copyAndHash(int source, int destination, std::uint64_t maxBytes) {
    auto copy = start(source, destination, maxBytes);
    if (!copy.ok()) return copy.error();
    return copy.value().wait();
}

Result<CopyOutcome> FileCopier::copyThroughBuffer(int source, int destination, std::uint64_t maxBytes) {
    DigestContext context = startDigest();
    if (!context) return makeError("could not start a sha-256 digest");
    std::vector<unsigned char> buffer(copyBlockSize);
    CopyOutcome outcome;
    while (outcome.bytesCopied < maxBytes) {
        // The last read is cut to what the limit leaves: with maxBytes at 100,000, the reads ask
        // for at most 65,536 and then 34,464 bytes.
        std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), maxBytes - outcome.bytesCopied));
        ssize_t count = ::read(source, buffer.data(), wanted);
        if (count < 0) {
            if (errno == EINTR) continue;
            return systemError(errno);
        }
        if (count == 0) break;
        auto size = static_cast<std::size_t>(count);
        if (EVP_DigestUpdate(context.get(), buffer.data(), size) != 1) return makeError("could not update a sha-256 digest");
        if (destination >= 0) {
            auto written = writeAll(destination, buffer.data(), size);
            if (!written.ok()) return written.error();
        }
        outcome.bytesCopied += size;
    }
    outcome.digestHex = finishDigest(context.get());
    if (outcome.digestHex.empty()) return makeError("could not finish a sha-256 digest");
    return outcome;
}

Result<std::uint64_t> FileCopier::copyBesideDigest(Lane& lane, int source, int destination,
                                                   std::uint64_t maxBytes) {
    {
        // The whole job is reset under one lock, so that the thread cannot see the new job with
        // the last one's counts or digest.
        std::lock_guard lock(lane.mu);
        lane.busy = true;
        lane.job = true;
        lane.file = destination;
        lane.written = 0;
        lane.writtenAll = false;
        lane.abandoned = false;
        lane.digested = false;
        lane.digestHex.clear();
        lane.digestError.clear();
    }
    lane.wake.notify_all();
    auto wrote = [&](std::uint64_t bytes) {
        {
            std::lock_guard lock(lane.mu);
            lane.written += bytes;
        }
        lane.wake.notify_all();
    };
    auto ended = [&] {
        {
            std::lock_guard lock(lane.mu);
            lane.writtenAll = true;
        }
        lane.wake.notify_all();
    };
    // A failed copy: the digest thread lets go of the destination before
    // this returns, since it may be closed right after.
    auto fail = [&](Error error) -> Result<std::uint64_t> {
        {
            std::lock_guard lock(lane.mu);
            lane.writtenAll = true;
            lane.abandoned = true;
        }
        lane.wake.notify_all();
        (void)lane.collect();
        return error;
    };

    std::uint64_t copied = 0;
    bool kernel = true;
    std::vector<unsigned char> buffer;
    while (copied < maxBytes) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kernelCopyBytes, maxBytes - copied));
        if (kernel) {
            // Null offsets make the kernel use and advance both files' own positions, so each
            // piece continues where the last one ended.
            ssize_t count = ::copy_file_range(source, nullptr, destination, nullptr, wanted, 0);
            if (count < 0 && errno == EINTR) continue;
            // The buffer takes over only while nothing has been copied; the same error after a
            // first piece fails the copy.
            if (count < 0 && kernelCannotCopy(errno) && copied == 0) {
                kernel = false;
                continue;
            }
            if (count < 0) return fail(systemError(errno));
            if (count == 0) break;
            copied += static_cast<std::uint64_t>(count);
            wrote(static_cast<std::uint64_t>(count));
            continue;
        }
        if (buffer.empty()) buffer.resize(copyBlockSize);
        ssize_t count = ::read(source, buffer.data(), std::min(wanted, buffer.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(systemError(errno));
        // The source may end before maxBytes, or before the size seen in start(); what was copied
        // until then counts as the whole.
        if (count == 0) break;
        auto written = writeAll(destination, buffer.data(), static_cast<std::size_t>(count));
        if (!written.ok()) return fail(written.error());
        copied += static_cast<std::uint64_t>(count);
        wrote(static_cast<std::uint64_t>(count));
    }
    ended();
    return copied;
}

void FileCopier::Lane::digestLoop() {
    std::vector<unsigned char> block(digestBlockSize);
    std::unique_lock lock(mu);
    for (;;) {
        // Without the test of digested, the thread would take up the same job again before
        // collect() has cleared it.
        wake.wait(lock, [&] { return stopping || (job && !digested); });
        if (stopping) return;
        const int copy = file;
        std::uint64_t done = 0;
        DigestContext context = startDigest();
        std::string error = context ? "" : "could not start a sha-256 digest";
        for (;;) {
            // Wakes for new bytes or for the end. An earlier error also gets past this wait, since
            // either bytes are left undigested or the copy ends.
            wake.wait(lock, [&] { return written > done || writtenAll; });
            if (abandoned || !error.empty()) break;
            // The count is taken under the lock and the bytes below it are read without, so that
            // the copying thread can report further pieces meanwhile.
            const std::uint64_t available = written;
            if (available == done && writtenAll) break;
            lock.unlock();
            while (done < available && error.empty()) {
                std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), available - done));
                // pread leaves the file position alone. The copying thread writes at that position
                // through the same descriptor, so a plain read here would misplace its next piece.
                ssize_t count = ::pread(copy, block.data(), wanted, static_cast<off_t>(done));
                if (count < 0 && errno == EINTR) continue;
                // Bytes below available have been written, so an end of file here means that the
                // copy was cut short, and it counts as an error.
                if (count <= 0) {
                    error = count < 0 ? systemError("read", "the copy", errno).message : "the copy ended early";
                } else if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(count)) != 1) {
                    error = "could not update a sha-256 digest";
                } else {
                    done += static_cast<std::uint64_t>(count);
                }
            }
            lock.lock();
        }
        if (error.empty() && !abandoned) {
            digestHex = finishDigest(context.get());
            if (digestHex.empty()) error = "could not finish a sha-256 digest";
        }
        // Keeps an abandoned job from being collected as a success with an empty digest.
        if (abandoned && error.empty()) error = "the copy was abandoned";
        digestError = error;
        digested = true;
        wake.notify_all();
    }
}

Result<CopyOutcome> copyAndHash(int source, int destination, std::uint64_t maxBytes) {
    FileCopier copier;
    return copier.copyAndHash(source, destination, maxBytes);
}

}  // namespace orvina

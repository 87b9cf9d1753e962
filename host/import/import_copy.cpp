#include "host/import/import_copy.h"

#include <algorithm>
#include <cerrno>
#include <memory>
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

DigestContext startDigest() {
    DigestContext context(EVP_MD_CTX_new());
    if (context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) context.reset();
    return context;
}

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

FileCopier::~FileCopier() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (digester_.joinable()) digester_.join();
}

Result<CopyOutcome> FileCopier::copyAndHash(int source, int destination, std::uint64_t maxBytes) {
    struct stat info {};
    const bool large = destination >= 0 && ::fstat(source, &info) == 0 && S_ISREG(info.st_mode) &&
                       static_cast<std::uint64_t>(info.st_size) >= parallelCopyBytes;
    if (!large || digesterFailed_) return copyThroughBuffer(source, destination, maxBytes);
    if (!digester_.joinable()) {
        try {
            digester_ = std::thread([this] { digestLoop(); });
        } catch (const std::system_error&) {
            digesterFailed_ = true;
            return copyThroughBuffer(source, destination, maxBytes);
        }
    }
    return copyBesideDigest(source, destination, maxBytes);
}

Result<CopyOutcome> FileCopier::copyThroughBuffer(int source, int destination, std::uint64_t maxBytes) {
    DigestContext context = startDigest();
    if (!context) return makeError("could not start a sha-256 digest");
    std::vector<unsigned char> buffer(copyBlockSize);
    CopyOutcome outcome;
    while (outcome.bytesCopied < maxBytes) {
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

Result<CopyOutcome> FileCopier::copyBesideDigest(int source, int destination, std::uint64_t maxBytes) {
    {
        std::lock_guard lock(mu_);
        job_ = true;
        file_ = destination;
        written_ = 0;
        writtenAll_ = false;
        abandoned_ = false;
        digested_ = false;
        digestHex_.clear();
        digestError_.clear();
    }
    wake_.notify_all();
    auto wrote = [&](std::uint64_t bytes) {
        {
            std::lock_guard lock(mu_);
            written_ += bytes;
        }
        wake_.notify_all();
    };
    // Whatever happens below, the digest thread lets go of the job before
    // this returns, since the destination may be closed right after.
    auto end = [&](bool abandon) {
        std::unique_lock lock(mu_);
        writtenAll_ = true;
        abandoned_ = abandon;
        wake_.notify_all();
        wake_.wait(lock, [&] { return digested_; });
        job_ = false;
        file_ = -1;
    };

    std::uint64_t copied = 0;
    bool kernel = true;
    std::vector<unsigned char> buffer;
    while (copied < maxBytes) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kernelCopyBytes, maxBytes - copied));
        if (kernel) {
            ssize_t count = ::copy_file_range(source, nullptr, destination, nullptr, wanted, 0);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0 && kernelCannotCopy(errno) && copied == 0) {
                kernel = false;
                continue;
            }
            if (count < 0) {
                int error = errno;
                end(true);
                return systemError(error);
            }
            if (count == 0) break;
            copied += static_cast<std::uint64_t>(count);
            wrote(static_cast<std::uint64_t>(count));
            continue;
        }
        if (buffer.empty()) buffer.resize(copyBlockSize);
        ssize_t count = ::read(source, buffer.data(), std::min(wanted, buffer.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            int error = errno;
            end(true);
            return systemError(error);
        }
        if (count == 0) break;
        auto written = writeAll(destination, buffer.data(), static_cast<std::size_t>(count));
        if (!written.ok()) {
            end(true);
            return written.error();
        }
        copied += static_cast<std::uint64_t>(count);
        wrote(static_cast<std::uint64_t>(count));
    }
    end(false);
    std::lock_guard lock(mu_);
    if (!digestError_.empty()) return makeError(digestError_);
    return CopyOutcome{copied, digestHex_};
}

void FileCopier::digestLoop() {
    std::vector<unsigned char> block(digestBlockSize);
    std::unique_lock lock(mu_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (job_ && !digested_); });
        if (stopping_) return;
        const int file = file_;
        std::uint64_t digested = 0;
        DigestContext context = startDigest();
        std::string error = context ? "" : "could not start a sha-256 digest";
        for (;;) {
            wake_.wait(lock, [&] { return written_ > digested || writtenAll_; });
            if (abandoned_ || !error.empty()) break;
            const std::uint64_t available = written_;
            if (available == digested && writtenAll_) break;
            lock.unlock();
            while (digested < available && error.empty()) {
                std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), available - digested));
                ssize_t count = ::pread(file, block.data(), wanted, static_cast<off_t>(digested));
                if (count < 0 && errno == EINTR) continue;
                if (count <= 0) {
                    error = count < 0 ? systemError("read", "the copy", errno).message : "the copy ended early";
                } else if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(count)) != 1) {
                    error = "could not update a sha-256 digest";
                } else {
                    digested += static_cast<std::uint64_t>(count);
                }
            }
            lock.lock();
        }
        if (error.empty() && !abandoned_) {
            digestHex_ = finishDigest(context.get());
            if (digestHex_.empty()) error = "could not finish a sha-256 digest";
        }
        digestError_ = error;
        digested_ = true;
        wake_.notify_all();
    }
}

Result<CopyOutcome> copyAndHash(int source, int destination, std::uint64_t maxBytes) {
    FileCopier copier;
    return copier.copyAndHash(source, destination, maxBytes);
}

}  // namespace orvina

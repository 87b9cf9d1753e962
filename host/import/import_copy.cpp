#include "host/import/import_copy.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

#include "common/base/digest.h"
#include "common/base/file_util.h"

namespace orvina {
namespace {

constexpr std::size_t copyBlockSize = 64 * 1024;

// Hashing and copying run one after the other on the same block. A version
// that hashed on a second thread while this one wrote, and one that started
// the kernel's writeback early, were measured on a loaded two-core machine and
// were no faster (bench/native/import_bytes_bench.sh), so the simple loop stays.

struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Result<CopyOutcome> copyAndHash(int source, int destination, std::uint64_t maxBytes) {
    std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return makeError("could not start a sha-256 digest");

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

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestSize) != 1) return makeError("could not finish a sha-256 digest");
    outcome.digestHex = toHex(digest, digestSize);
    return outcome;
}

}  // namespace orvina

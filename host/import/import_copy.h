// Copies a file into another while hashing the same bytes with SHA-256, so
// that the source is read once for both.
#pragma once

#include <cstdint>
#include <string>

#include "common/base/result.h"

namespace orvina {

struct CopyOutcome {
    std::uint64_t bytesCopied = 0;
    std::string digestHex;  // 64 lower-case hexadecimal digits
};

// Reads `source` from its current position until its end or until `maxBytes`
// have been read, writing every byte to `destination` (unless it is -1, to
// hash alone) and to the digest.
// Reading stops at `maxBytes`, so a caller that passes its limit plus one can
// tell a file that grew past the limit from one that fits.
Result<CopyOutcome> copyAndHash(int source, int destination, std::uint64_t maxBytes);

}  // namespace orvina

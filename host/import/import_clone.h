// The library's copy of a file as a clone of its extents where the file
// system can make one (btrfs, XFS, bcachefs): the two files share their
// blocks until either is written, so a library on the same file system as
// the music costs next to no space. The copy is still the library's own
// (copy on write), and its name is still the digest of its bytes.
#pragma once

#include <cstdint>

#include "common/base/result.h"
#include "host/import/import_copy.h"

namespace orvina {

// Makes `destination` (empty, open for reading and writing) a clone of the
// whole of `source`, then hashes what the clone holds, reading at most
// `maxBytes` of it: the digest is that of the stored bytes even should the
// source change meanwhile. An error when the file system cannot clone between
// the two (another file system, no support); `destination` is then as it
// was, for the caller to copy into instead.
Result<CopyOutcome> cloneAndHash(int source, int destination, std::uint64_t maxBytes);

}  // namespace orvina

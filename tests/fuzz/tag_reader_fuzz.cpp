// libFuzzer entry for the tag reader: every input becomes the content of an
// in-memory file that the reader parses with the import's picture limit.
// Built and run by tests/fuzz/run.sh.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "host/tags/tag_reader.h"

namespace {
constexpr std::size_t coverLimit = 6'291'456;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    // Half of the inputs also run with a small read budget (chosen by the
    // last byte, which rarely matters to a parser) so that running out of
    // budget half-way through a structure is explored too.
    unsigned last = size > 0 ? data[size - 1] : 0;
    auto tags = (last & 0x80) ? orvina::parseTags(fd, coverLimit, 64 + 64 * (last & 0x7F))
                              : orvina::parseTags(fd, coverLimit);
    // The one promise beyond not crashing: a picture never exceeds the limit.
    if (tags.ok() && tags.value().picture.size() > coverLimit) __builtin_trap();
    return 0;
}

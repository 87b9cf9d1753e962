/*
 * Lifts the soft limit on open descriptors to the hard limit.
 */
#include "host/app/open_file_limit.h"

#include <cerrno>
#include <sys/resource.h>

namespace orvina {

Result<std::uint64_t> raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return systemError(errno);
    if (limit.rlim_cur == limit.rlim_max) return static_cast<std::uint64_t>(limit.rlim_cur);
    // The hard limit is passed back unchanged, since setrlimit sets both values and raising the
    // hard one needs privilege.
    rlimit raised{limit.rlim_max, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return wrapError("raise the open file limit", systemError(errno));
    return static_cast<std::uint64_t>(raised.rlim_cur);
}

}  // namespace orvina

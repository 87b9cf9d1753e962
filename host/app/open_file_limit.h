// How many files the process may hold open.
#pragma once

#include <cstdint>

#include "common/base/result.h"

namespace orvina {

// Raises the soft limit on open files to the hard limit, first thing in main.
// The usual soft limit of 1,024 is shared by the web view's connections, the
// library's files, the tag reader's socket and every connection the loopback
// audio server accepts, which any local process can open; the hard limit is
// what the system allows this process. Gives the limit now in force.
Result<std::uint64_t> raiseOpenFileLimit();

}  // namespace orvina

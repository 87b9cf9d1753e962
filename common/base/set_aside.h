// A damaged file is never deleted silently: it is moved aside under its own
// name followed by ".broken-" and the local date and time, where the
// listener can find it, and something new takes its place.
#pragma once

#include <string>

#include "common/base/result.h"

namespace orvina {

// "YYYYMMDD-HHMMSS" in local time, for the names of files set aside.
std::string setAsideStamp();

// Renames whatever is at `path` (a file, a folder, a link) to
// path + ".broken-" + the stamp (and "-2", "-3"… when that is taken). Gives
// the new path, or empty when nothing was there.
Result<std::string> setAsideAsBroken(const std::string& path);

}  // namespace orvina

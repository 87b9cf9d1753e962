/*
 * Moves whatever sits at a path to a free name beside it, built from the local time.
 */
#include "common/base/set_aside.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <sys/stat.h>

namespace orvina {

std::string setAsideStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

Result<std::string> setAsideAsBroken(const std::string& path) {
    // lstat() looks at a link itself, so a link whose target is gone is still found and moved.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::string();
        return systemError("look at", path, errno);
    }
    const std::string base = path + ".broken-" + setAsideStamp();
    std::string aside = base;
    // rename() would replace an existing file, so a free name is sought first: the plain stamp,
    // then "-2" up to "-100".
    for (int attempt = 2; ::lstat(aside.c_str(), &info) == 0; ++attempt) {
        if (attempt > 100) return makeError("set aside " + path + ": too many files set aside already");
        aside = base + "-" + std::to_string(attempt);
    }
    if (std::rename(path.c_str(), aside.c_str()) != 0) return systemError("set aside", path, errno);
    return aside;
}

}  // namespace orvina

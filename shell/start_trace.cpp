/*
 * Prints named wall-clock marks to standard error when the environment asks for them.
 */
#include "shell/start_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orvina::shell {

void startMark(const char* name) {
    // Read once, at the first mark; later changes to the environment have no effect.
    static const bool enabled = std::getenv("ORVINA_START_TRACE") != nullptr;
    if (!enabled) return;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    double milliseconds = std::chrono::duration<double, std::milli>(now).count();
    std::fprintf(stderr, "orvina-start %s %.1f\n", name, milliseconds);
}

}  // namespace orvina::shell

// Marks on the way from launch to the first frame, for the start-up benchmark:
// with ORVINA_START_TRACE set, each mark prints "orvina-start NAME MS" on
// standard error, MS being wall-clock milliseconds since the epoch, which the
// benchmark compares with the moment it launched the process and with the
// page's own performance entries. Without the variable a mark costs one
// test of a cached flag.
#pragma once

namespace orvina::shell {

void startMark(const char* name);

}  // namespace orvina::shell

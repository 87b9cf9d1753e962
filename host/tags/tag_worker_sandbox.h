// How the tag-reading helper confines itself before it reads any file: no
// descriptors but its socket and the standard three, no new privileges, no
// core dumps, capped address space and file size, and a system-call filter
// that allows reading from descriptors it is given, answering on its socket,
// memory management and little else (no open, no exec, no network).
#pragma once

#include "common/base/result.h"

namespace orvina::tagworker {

// CPU seconds one file may cost before the kernel ends the helper.
inline constexpr unsigned cpuSecondsPerFile = 10;

// The argument that starts the helper in its GStreamer mode.
inline constexpr const char* gstreamerArgument = "--gstreamer";

// The system calls a helper may make: TagLib's reading, on one thread; or
// GStreamer's, which also starts threads of this process (never a process),
// waits on them and names them.
enum class Filter { taglib, gstreamer };

// Confines the calling process; an error when any step fails, so that the
// helper never runs less confined than the system allows. The call filter is
// left out only on a kernel without seccomp. Sanitizer builds skip the
// address-space cap and the call filter, which the sanitizers' own machinery
// would trip over.
// The GStreamer mode closes the descriptors it was not meant to have itself
// (closeUnwantedDescriptors) before it loads GStreamer, whose own it keeps.
Result<void> confine(int keptSocket, Filter filter = Filter::taglib);
void closeUnwantedDescriptors(int keptSocket);

// Moves the CPU limit to `cpuSecondsPerFile` past the time used so far.
void limitCpuForOneFile();

}  // namespace orvina::tagworker

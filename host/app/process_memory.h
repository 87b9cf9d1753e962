// How the app's own allocator hands memory back to the system.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace orvina {

// Called first thing in main, before any thread starts. The app passes a few
// large texts between threads (the library's encoded list and index, about
// 4 MB each at 20,000 tracks); with the allocator's defaults each freed one
// raised the size it serves from its heaps instead of fresh mappings, and
// each worker thread that touched one kept an arena of its own.
void tuneProcessMemory();

// Asks for the memory freed by recent work to be handed back to the system
// a moment from now. A page call or a burst of events builds and drops many
// small blocks (a page of song details is thousands of JSON values); freed,
// they stay in the allocator's heaps, scattered among live ones, where the
// allocator itself never returns them. Calls while a release is pending add
// nothing, so that steady work releases every few seconds rather than never.
void releaseFreedMemorySoon();

// `methods` with a release asked for after each call.
std::vector<shell::BoundMethod> releasingAfterEachCall(std::vector<shell::BoundMethod> methods);

}  // namespace orvina

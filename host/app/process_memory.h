// How the app's own allocator hands memory back to the system.
#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace orvina {

// Called first thing in main, before any thread starts. With the allocator's
// defaults each worker thread that touched a large text (the library's
// encoded list, about 4 MB at 20,000 tracks) kept an arena of its own. Large
// blocks stay in the heaps, where the release below finds them: given their
// own mappings instead, each copy of the library's list faulted in fresh
// pages and made the page's Library() call 5 to 10 ms slower.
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

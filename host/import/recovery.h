// The library's clean-up at start, after a crash or a power cut: the journal
// is folded into library.json, temporary files are deleted, and audio files
// that were put in place but never listed (the import lists a group only
// after its files are on disk) are adopted back with their tags. Runs once
// this process holds the single-instance lock, before the page asks for the
// library.
#pragma once

#include "common/base/result.h"
#include "host/library/library_folder.h"

namespace orvina {

struct RecoveryReport {
    int temporariesRemoved = 0;
    int adopted = 0;    // orphans listed again
    int discarded = 0;  // orphans whose bytes did not match their name: cut short by a crash, never reported
};

Result<RecoveryReport> recoverLibrary(LibraryFolder& library);

}  // namespace orvina

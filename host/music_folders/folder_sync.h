// Bringing the library up to date with (part of) a music folder: the audio
// files there that are new, or whose size or time changed since the last
// look, are imported as any import runs (progress, notices, details); those
// unchanged are passed over without being read; those gone are forgotten,
// and their songs removed only when the listener asked for that (and no other
// file there is the same song). A song the listener removed from the library
// whose file is unchanged stays removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/import/import.h"
#include "host/library/library_folder.h"
#include "host/music_folders/import_state.h"

namespace orvina {

struct SyncOptions {
    bool removeDeleted = false;
    // A file written this recently may still be being written: it waits for the next look.
    std::chrono::milliseconds settle{1000};
};

struct SyncOutcome {
    ImportResult imported;                // of the files that were new or changed
    int removed = 0;                      // songs removed because their file was deleted
    std::vector<std::string> unsettled;   // folders holding files too fresh to import yet
    std::vector<std::string> unreadable;  // folders that could not be looked at (gone, say)
    bool stateChanged = false;
};

// Looks at each of `folders` (and below) and imports what is new or changed
// through one import run reported to `control`; updates `state`. The look
// itself takes no lock; `importMu` is held for the import and the removals,
// and only when there is something to import or remove.
SyncOutcome syncFolders(LibraryFolder& library, ImportState& state, const std::vector<std::string>& folders,
                        const SyncOptions& options, ImportControl* control, std::mutex& importMu);

}  // namespace orvina

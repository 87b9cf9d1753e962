// Opening the library whatever its index looks like. The audio files are the
// library: each is named by its digest, and the journal holds the records of
// the latest imports. So an index that cannot be read or decoded (damaged,
// cut short, replaced by a folder, a link to a device, too large) does not
// stop the start: it is set aside as "library.json.broken-<time>" (the
// journal too, when it cannot be read), and the list is rebuilt from the
// journal's records and the stored files, oldest file first. Songs the
// journal does not describe get their id as title until the details name
// them after the file they were imported from, where they know it, and their
// tags are read again in the background (the details' fill of songs no tag
// reader has read). Only a library folder that cannot be used stops the start.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/base/result.h"
#include "host/library/library_folder.h"

namespace orvina {


// What a rebuild did, for the listener and for the details.
struct LibraryRebuild {
    std::string cause;            // why the library could not be opened as it was, as the open said
    std::string setAside;         // where the damaged index went; empty when there was none
    std::string journalSetAside;  // where a journal that could not be read went; empty when none was
    bool onlyJournal = false;     // only the journal was set aside: the index read fine without it
    std::size_t songs = 0;        // songs in the list now
    std::vector<std::string> tagsUnread;  // songs listed without their tags, to be read again
    // One sentence for the page's status line.
    std::string notice() const;
};

struct OpenedFolder {
    std::unique_ptr<LibraryFolder> folder;
    std::optional<LibraryRebuild> rebuild;  // set when the list had to be rebuilt
};

// Opens the library at `root` (openLibrary), rebuilding its list when the
// index or the journal cannot be read. Call it only once this process owns
// the folder: a rebuild writes. An error only when the folder itself cannot
// be made, listed or written.
Result<OpenedFolder> openLibraryOrRebuild(const std::string& root);

}  // namespace orvina

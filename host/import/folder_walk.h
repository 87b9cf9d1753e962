// Walks a chosen folder without ever holding the whole tree: folders are
// read a bounded batch of entries at a time, each batch in name order, and
// every file is handed on as soon as it is found, so an import of a folder
// of 50,000 files starts at once and its memory does not grow with the
// folder. What a file is (audio, a picture, something else) is the
// visitor's to decide.
//
// What is left out: hidden entries (names beginning with "."), and symbolic
// links of every kind, which are named to the visitor but never followed (so
// the walk never leaves the chosen folder). Entries are opened relative to
// their folder's descriptor with O_NOFOLLOW, so a link put in place of a
// folder or file during the walk is refused, not followed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace orvina {

struct WalkLimits {
    std::size_t batchEntries = 1024;  // entries read and sorted at a time in one folder
    std::size_t maxDepth = 64;        // folders below the chosen one
};

class FolderWalkVisitor {
public:
    virtual ~FolderWalkVisitor() = default;
    // A file (or a device, pipe or socket, which the visitor refuses as not
    // regular when it opens it): `folderFd` is its folder, open for openat()
    // until this returns; `name` its entry there; `path` the chosen folder's
    // path joined with the entries below it. Gives false to stop the walk.
    virtual bool file(int folderFd, const std::string& name, const std::string& path) = 0;
    // A symbolic link, left alone. Gives false to stop the walk.
    virtual bool link(const std::string& path) {
        (void)path;
        return true;
    }
    // A folder or entry that could not be read, with the reason. Gives false to stop the walk.
    virtual bool failure(const std::string& path, const std::string& reason) = 0;
};

// Walks `folder` (itself opened as given, links followed, since it was
// chosen). Gives false when the visitor stopped it.
bool walkFolder(const std::string& folder, FolderWalkVisitor& visitor, const WalkLimits& limits = {});

}  // namespace orvina

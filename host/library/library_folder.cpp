#include "host/library/library_folder.h"

#include <unistd.h>

#include "host/base/atomic_file.h"
#include "host/base/digest.h"
#include "host/base/file_util.h"
#include "host/library/library_index.h"

namespace orvina {

namespace {

constexpr const char* indexFileName = "library.json";

int positionOf(const std::vector<Track>& tracks, const std::string& id) {
    for (std::size_t index = 0; index < tracks.size(); ++index)
        if (tracks[index].ID == id) return static_cast<int>(index);
    return -1;
}

// Stored file names are formed from the record only when its id is a digest
// and its extension names no folder, so that an edited library.json cannot
// make Remove delete a file outside the library.
bool safeFileNames(const Track& track) {
    return isSha256Hex(track.ID) && track.Ext.find('/') == std::string::npos;
}

}  // namespace

Result<std::unique_ptr<LibraryFolder>> openLibrary(const std::string& root) {
    auto library = std::make_unique<LibraryFolder>();
    library->root = root;
    auto folder = makeFolders(root, 0700);
    if (!folder.ok()) return folder.error();
    // A first start has no index yet; nothing is written until the first import.
    auto bytes = readFileIfExists(joinPath(root, indexFileName), libraryIndexByteLimit);
    if (!bytes.ok()) return bytes.error();
    if (!bytes.value().has_value()) return library;
    auto tracks = decodeLibraryIndex(*bytes.value());
    if (!tracks.ok()) return wrapError("read music library", tracks.error());
    library->tracks = std::move(tracks.value());
    return library;
}

std::vector<Track> libraryTracks(const LibraryFolder& library) {
    std::shared_lock lock(library.mu);
    return library.tracks;
}

int findTrack(const LibraryFolder& library, const std::string& id) {
    std::shared_lock lock(library.mu);
    return positionOf(library.tracks, id);
}

std::optional<Track> trackWithId(const LibraryFolder& library, const std::string& id) {
    std::shared_lock lock(library.mu);
    int position = positionOf(library.tracks, id);
    if (position < 0) return std::nullopt;
    return library.tracks[static_cast<std::size_t>(position)];
}

std::string localCoverPath(const LibraryFolder& library, const std::string& id) {
    if (!isSha256Hex(id)) return {};
    std::shared_lock lock(library.mu);
    int position = positionOf(library.tracks, id);
    if (position < 0 || library.tracks[static_cast<std::size_t>(position)].Art.empty()) return {};
    return joinPath(library.root, id + ".cover");
}

Result<void> saveLibraryIndex(const std::string& root, const std::vector<Track>& list) {
    return replaceFileAtomically(joinPath(root, indexFileName), encodeLibraryIndex(list), ".library-");
}

int LibraryChange::find(const std::string& id) const { return positionOf(library_.tracks, id); }

Result<void> LibraryChange::replace(std::vector<Track> list) {
    auto saved = saveLibraryIndex(library_.root, list);
    if (!saved.ok()) return saved;
    library_.tracks = std::move(list);
    return success();
}

Result<void> removeTrack(LibraryFolder& library, const std::string& id) {
    // Held to the end, file deletions included.
    LibraryChange change(library);
    int position = change.find(id);
    if (position < 0) return success();
    Track removed = change.tracks()[static_cast<std::size_t>(position)];

    std::vector<Track> remaining;
    remaining.reserve(change.tracks().size() - 1);
    for (std::size_t index = 0; index < change.tracks().size(); ++index)
        if (static_cast<int>(index) != position) remaining.push_back(change.tracks()[index]);

    auto saved = change.replace(std::move(remaining));
    if (!saved.ok()) return saved;

    // A track without a cover has no cover file; failures here leave a stray file, nothing worse.
    if (!safeFileNames(removed)) return success();
    ::unlink(joinPath(library.root, removed.ID + removed.Ext).c_str());
    ::unlink(joinPath(library.root, removed.ID + ".cover").c_str());
    return success();
}

}  // namespace orvina

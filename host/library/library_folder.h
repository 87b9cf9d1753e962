// The library folder: the audio files named by their digest, their covers and
// the index library.json, with the track list that mirrors the index in memory.
// Every function here takes the folder's lock itself, for reading or for
// writing; a change of several steps (the import's last step) holds the writer
// lock through a LibraryChange for as long as it lives.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "host/library/track.h"

namespace orvina {

struct LibraryFolder {
    std::string root;              // absolute path of the folder; fixed after opening
    mutable std::shared_mutex mu;  // guards `tracks` and every change to the index and the track files
    std::vector<Track> tracks;     // in import order; library.json holds the same list
};

// Creates the folder (mode 0700, parents included) and reads library.json. A
// missing index is an empty library and nothing is written; a malformed one
// is "read music library: " and the decoder's words.
Result<std::unique_ptr<LibraryFolder>> openLibrary(const std::string& root);

// A copy of the track list (the page's Library).
std::vector<Track> libraryTracks(const LibraryFolder& library);

// Position of the first track whose id equals `id` byte for byte, or -1.
int findTrack(const LibraryFolder& library, const std::string& id);

// A copy of the track with exactly this id, if the library has one.
std::optional<Track> trackWithId(const LibraryFolder& library, const std::string& id);

// The absolute path of the cover file of the local track `id`, or empty when
// the id is no stored digest, the library has no such track or it has no cover.
std::string localCoverPath(const LibraryFolder& library, const std::string& id);

// Deletes one track: the index is saved without it, then its audio and cover
// files are deleted. An unknown id changes nothing and is no error; when the
// index cannot be written, the track stays with its files (the page's Remove).
Result<void> removeTrack(LibraryFolder& library, const std::string& id);

// Writes `list` as root/library.json through a ".library-" temporary file.
// It is the file step alone: it takes no lock and leaves the memory list as
// it is, so the library's own changes go through LibraryChange::replace.
Result<void> saveLibraryIndex(const std::string& root, const std::vector<Track>& list);

// The writer lock on a library, held from construction to destruction, with
// the operations that need it. The memory list changes only together with
// the index.
class LibraryChange {
public:
    explicit LibraryChange(LibraryFolder& library) : library_(library), lock_(library.mu) {}

    const std::string& root() const { return library_.root; }
    const std::vector<Track>& tracks() const { return library_.tracks; }
    // As findTrack, under the lock already held.
    int find(const std::string& id) const;
    // Saves `list` as the index, then makes it the memory list. On an error
    // neither the index nor the memory list has changed.
    Result<void> replace(std::vector<Track> list);

private:
    LibraryFolder& library_;
    std::unique_lock<std::shared_mutex> lock_;
};

}  // namespace orvina

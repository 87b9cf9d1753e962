// The library folder: the audio files named by their digest, their covers,
// the index library.json and the journal of changes not yet folded into it
// (library_journal.h), with the track list that mirrors both in memory.
// Every function here takes the folder's lock itself, for reading or for
// writing; a change of several steps (the import's last step) holds the writer
// lock through a LibraryChange for as long as it lives. The lock is the
// folder's own: nothing outside library_folder.cpp and LibraryChange takes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/base/digest.h"
#include "common/base/result.h"
#include "host/library/library_journal.h"
#include "host/library/track.h"
#include "host/library/track_store.h"

namespace orvina {

// One durable change of the library, as the page hears of it.
struct LibraryDelta {
    std::vector<Track> added;
    std::vector<std::string> removed;
};

// Every field but `root` is guarded by the folder's lock, which also guards
// every change to the index and the track files.
struct LibraryFolder {
    std::string root;  // absolute path of the folder; fixed after opening
    // In import order; library.json with the journal replayed holds the same
    // list. The one copy of the library in the process: everything else
    // reads it in place, under the reader lock.
    TrackStore tracks;
    std::unordered_set<std::string> reserved;  // ids whose files an import is putting in place, not yet listed
    // Counts the changes that moved tracks to other places (a removal, a
    // list replaced); adds and edits leave every place as it was. A reader
    // that walks the list a piece at a time tells by it where to go on.
    std::uint64_t layout = 0;
    std::string indexDigest;  // SHA-256 of library.json as last read or written; empty while there is none
    // The first `indexHeadBytes` of library.json as last read or written,
    // which is all of it but its closing "\n]" ("]" for an empty list), list
    // the first `indexHeadTracks` of `tracks` in encodeLibraryIndex's form;
    // `indexHeadDigest` has been fed exactly these bytes. A fold after adds
    // alone then reads them back, writes the new records after them and
    // encodes only those, so that its cost does not grow with the library
    // beyond reading and writing the file. The bytes themselves are not kept
    // (about 5 MB at 20,000 tracks). indexHeadTracks is npos while the file
    // is not known to have that form: after opening, until prepareIndexHead
    // or a write.
    std::size_t indexHeadBytes = 0;
    Sha256 indexHeadDigest;
    std::size_t indexHeadTracks = std::string::npos;
    LibraryJournal journal;
    // Told of each change once it is durable, with the writer lock held, so
    // that changes are told in the order they were made. It must return at
    // once and never take the library's lock.
    std::function<void(const LibraryDelta&)> onChange;

private:
    mutable std::shared_mutex mu_;
    friend class LibraryChange;
    friend struct LibraryLock;  // library_folder.cpp's way to it
};

// Creates the folder (mode 0700, parents included), reads library.json and
// replays the journal over it. A missing index is an empty library; a
// malformed one is "read music library: " and the decoder's words. Nothing
// is written: another instance may own the folder, so writing waits for
// recoverLibraryFiles, after the single-instance lock is held.
Result<std::unique_ptr<LibraryFolder>> openLibrary(const std::string& root);

// Files a crash can leave in a library folder, found and removed at start
// once this process owns the folder: the journal is folded into library.json,
// stale ".import-", ".library-" and ".artwork-" temporary files are deleted
// (in the folder and in its Artwork folder), and audio files named by a valid
// id but missing from the index are listed for adoption (the import reads
// their tags; library_folder cannot). Covers whose track is neither listed
// nor an orphan are deleted.
struct LibraryLeftovers {
    std::vector<std::string> orphans;  // file names (id + extension) of audio files missing from the index
    int temporariesRemoved = 0;
};
Result<LibraryLeftovers> recoverLibraryFiles(LibraryFolder& library);

// The id in a stored audio file's name ("<64 hex digits><an extension of
// the media-type table>"), or nothing for any other name.
std::optional<std::string> storedAudioFileId(std::string_view name);

// A copy of the track list (tests and small tools: a large library is
// read in place with withLibraryTracks).
std::vector<Track> libraryTracks(const LibraryFolder& library);

// Lends the track list to `read` under the reader lock, with the library's
// `layout` count: for readers that walk it in place (the page's answers).
// `read` must not keep views of it past its return, nor take the library's lock.
void withLibraryTracks(const LibraryFolder& library,
                       const std::function<void(const TrackStore& tracks, std::uint64_t layout)>& read);

// What names a track's audio file in the folder: its id and extension.
struct TrackFile {
    std::string id;
    std::string ext;
};

// The files of the tracks whose id `wanted` accepts, in list order, and how
// many tracks are listed in all, both from one reading of the list.
struct TrackFiles {
    std::vector<TrackFile> files;
    std::size_t listed = 0;
};
TrackFiles libraryTrackFiles(const LibraryFolder& library, const std::function<bool(const std::string& id)>& wanted);
// The same for up to `limit` tracks from position `offset` on: a walk over
// every file of a large library a piece at a time, without a list of them all.
TrackFiles libraryTrackFiles(const LibraryFolder& library, std::size_t offset, std::size_t limit);

// The ids of up to `limit` tracks from position `offset` on, in list order,
// and how many tracks are listed in all, both from one reading of the list:
// a page of the song details.
struct TrackIds {
    std::vector<std::string> ids;
    std::size_t listed = 0;
};
TrackIds libraryTrackIds(const LibraryFolder& library, std::size_t offset, std::size_t limit);

// The track list as compact JSON text, written under the reader lock from
// the list in place: Library(), which for a library of 20,000 tracks is
// about 4 MB. Each track is an object with the six keys in index order;
// text is escaped as in the index (encodeLibraryIndex). Written anew at each
// call and kept by nobody: the page reads its library a piece at a time
// instead (library_answer.h).
std::string libraryTracksJson(const LibraryFolder& library);

// Learns whether library.json is the encoding of the track list, so that the
// next fold after adds writes only the new records (LibraryFolder::indexHead).
// It encodes the whole list without the writer lock: the app runs it once
// after start-up's recovery, off the main thread. Nothing changes when the
// file is in another form or the journal holds changes it lacks.
void prepareIndexHead(LibraryFolder& library);

// Position of the first track whose id equals `id` byte for byte, or -1;
// constant time.
int findTrack(const LibraryFolder& library, const std::string& id);

// A copy of the track with exactly this id, if the library has one.
std::optional<Track> trackWithId(const LibraryFolder& library, const std::string& id);

// The absolute path of the cover file of the local track `id`, or empty when
// the id is no stored digest, the library has no such track or it has no
// cover, or a cover of more pixels than any picture Orvina shows.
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
// the index or the journal.
class LibraryChange {
public:
    explicit LibraryChange(LibraryFolder& library) : library_(library), lock_(library.mu_) {}

    const std::string& root() const { return library_.root; }
    const TrackStore& tracks() const { return library_.tracks; }
    // As findTrack, under the lock already held.
    int find(const std::string& id) const;
    // Whether a track with exactly this id is listed; constant time.
    bool listed(const std::string& id) const { return library_.tracks.contains(id); }

    // Claims `id` for an import that is about to put its files in place:
    // false when the id is listed or claimed already (the content is a
    // duplicate). The claim ends with add() or release().
    bool reserve(const std::string& id);
    void release(const std::string& id) { library_.reserved.erase(id); }

    // Appends `added` (ids not listed) to the library durably: one journal
    // append and flush for the whole group, or a whole index written when the
    // journal cannot take it. Then the memory list grows, their claims end and
    // onChange hears of them. On an error nothing has changed.
    Result<void> add(std::vector<Track> added);

    // Saves `list` as the index, then makes it the memory list. On an error
    // neither the index nor the memory list has changed.
    Result<void> replace(std::vector<Track> list);

    // Saves the index without the track at `position`, then takes it out of
    // the memory list (the later ones move up). On an error neither has changed.
    Result<void> removeAt(std::size_t position);

    // Offers each listed track to `edit`, which may change its title, artist,
    // album and cover type (never its id or extension) and says whether it
    // did. When any changed, the index is saved with the list in the same
    // order and onChange hears of them as added tracks: a listed id in a
    // change's additions takes the place of the listed record. On an error
    // neither the index nor the memory list has changed.
    Result<void> edit(const std::function<bool(Track& track)>& edit);
    // The same for the listed tracks of these ids alone, found without a walk
    // over the whole list.
    Result<void> edit(const std::vector<std::string>& ids, const std::function<bool(Track& track)>& edit);

    // Writes library.json from the memory list when the journal holds changes
    // it lacks, then deletes the journal. On an error the journal still holds them.
    Result<void> fold();

private:
    Result<void> editAt(const std::vector<std::size_t>& positions, const std::function<bool(Track& track)>& edit);

    LibraryFolder& library_;
    std::unique_lock<std::shared_mutex> lock_;
};

}  // namespace orvina

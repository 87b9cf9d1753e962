// The library's journal: "library.journal" beside library.json, an
// append-only list of the tracks added and removed since library.json was
// last written. An import appends a group of records and flushes them once
// per group, so its cost per file does not grow with the library, while
// library.json stays the one index in its fixed format: the journal is folded
// into it at the end of each import and at start.
//
// The file is text, one record a line: 16 hexadecimal digits of the SHA-256
// of the JSON that follows, a space, the JSON, a line end. The first line
// names the digest of the library.json it continues ({"base":"…"}, empty
// when there was none). A journal whose base is not the index on disk is
// stale: its changes are in the index already, because the index is written
// before the journal is deleted. A line that fails its check ends the
// journal; only the last one can, when a write was cut short, and a record
// is reported as done only once its flush has returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/file_util.h"
#include "common/base/result.h"
#include "host/library/track.h"
#include "host/library/track_store.h"

namespace orvina {

inline constexpr const char* journalFileName = "library.journal";

struct JournalRecord {
    enum class Kind { add, remove };
    Kind kind = Kind::add;
    Track track;     // for add
    std::string id;  // for remove
};

// One record's line, check and line end included.
std::string encodeJournalRecord(const JournalRecord& record);

// The records of root/library.journal that continue the index whose digest is
// `indexDigest` (empty when library.json does not exist). A missing or stale
// journal gives none; reading stops at the first line that fails its check.
// Only a file that cannot be read is an error.
Result<std::vector<JournalRecord>> readJournal(const std::string& root, const std::string& indexDigest);

// Every record root/library.journal holds, whatever index it continues: for
// rebuilding a list whose index is lost, where a stale journal's adds are
// as good as any. Reading stops at the first line that fails its check.
Result<std::vector<JournalRecord>> readJournalWhateverItsBase(const std::string& root);

// Applies records to a track list in order, as the changes were made: an add
// appends a track whose id is not listed yet, a remove takes out the listed
// track with that id. Applying a record twice changes nothing more.
void applyJournal(TrackStore& tracks, const std::vector<JournalRecord>& records);

// The journal of a library, for appends. It accepts them only while the
// file on disk is known to hold nothing that library.json lacks beyond what
// this object wrote: after a failed append, or when a journal from an
// earlier run is still on disk, library.json must be written first (and the
// journal discarded), or a fresh journal would hide records that count.
class LibraryJournal {
public:
    // A journal file found at start, replayed into memory but not yet folded.
    void foundOnDisk() { acceptsAppends_ = false; }
    bool acceptsAppends() const { return acceptsAppends_; }
    // Whether this process has a journal open for appends.
    bool isOpen() const { return file_.get() >= 0; }
    // Whether the journal on disk may hold changes that library.json lacks.
    bool holdsChanges() const { return file_.get() >= 0 || !acceptsAppends_; }

    // Appends `records`, starting a new journal on `baseDigest` when none is
    // open, and flushes them to disk. On an error no more appends are
    // accepted until the next discard.
    Result<void> append(const std::string& root, const std::string& baseDigest,
                        const std::vector<JournalRecord>& records);

    // Closes and deletes the journal, once library.json holds its changes.
    void discard(const std::string& root);

private:
    FileDescriptor file_;
    bool acceptsAppends_ = true;
};

}  // namespace orvina

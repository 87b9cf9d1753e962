// The song details database: an SQLite file beside library.json
// ("details.sqlite", WAL mode) holding what library.json has no room for.
// library.json stays the canonical list of songs; everything here but the
// listening statistics can be read again from the audio files, so a damaged
// database is moved aside and rebuilt rather than trusted or deleted.
//
// The schema carries its version in user_version and is brought up to date
// by the migrations in details_store.cpp, one per version.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/base/result.h"
#include "host/details/song_detail.h"
#include "host/details/song_edits.h"

struct sqlite3;

namespace orvina {

inline constexpr const char* detailsFileName = "details.sqlite";

class DetailsStore {
public:
    // The store, or none when the database cannot be used; `notice` says
    // once, in the listener's words, what happened to a database that could
    // not be used as it was (empty when all was well, or it was new).
    struct Opened {
        std::unique_ptr<DetailsStore> store;
        std::string notice;
        std::string movedAside;  // the path the damaged file was moved to, or empty
    };
    // Never fails: a database that is damaged (SQLite says so, or it was
    // emptied, or its write-ahead log is damaged or has lost its database) is
    // moved aside as "details.sqlite.broken-<time>" and the newest good
    // backup put in its place, or it is made anew; a damaged log alone is
    // moved aside and the database kept. One held by another program or
    // written by a newer Orvina is left alone and no store is given.
    static Opened open(const std::string& path);

    ~DetailsStore();
    DetailsStore(const DetailsStore&) = delete;
    DetailsStore& operator=(const DetailsStore&) = delete;

    // The schema version this build writes.
    static int schemaVersion();

    // Stores what the files say (the tag and audio columns, `added` when the
    // song has none yet, whether a tag reader looked, the source path when
    // one is given) and marks the songs filled; statistics are kept.
    // One transaction for the whole list.
    Result<void> putSongs(const std::vector<SongDetail>& songs);
    Result<void> remove(const std::vector<std::string>& ids);
    // Counts one listen and gives the song's details afterwards.
    Result<SongDetail> recordListen(const std::string& id, Listen kind, std::int64_t nowMs);
    // The stored details of each id that has any, in the order asked.
    std::vector<SongDetail> get(const std::vector<std::string>& ids);
    std::optional<SongDetail> get(const std::string& id);
    // The ids whose files a tag reader has read.
    std::unordered_set<std::string> readIds();
    // Marks these songs' files as not read by a tag reader, so that the
    // fill reads them again (a list rebuilt without their tags).
    Result<void> markTagsUnread(const std::vector<std::string>& ids);

    // Moves what the write-ahead log holds into the database file and empties
    // the log: at a quiet moment, and as the store closes.
    Result<void> checkpoint();
    // Makes today's backup (details_backup.h) unless it exists; the newest
    // three are kept. `nowMs` is ms since the epoch.
    Result<void> backUpIfDue(std::int64_t nowMs);

    // The listener's edits (song_edits.h), which get() lays over what the
    // files say: those of each id that has any.
    std::unordered_map<std::string, SongEdit> edits(const std::vector<std::string>& ids);
    // Replaces each song's edits; an empty edit deletes its row. One transaction.
    Result<void> putEdits(const std::vector<std::pair<std::string, SongEdit>>& edits);
    Result<void> removeEdits(const std::vector<std::string>& ids);

private:
    DetailsStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    // Lays the edits over the songs read; `mu_` is held.
    void overlayEdits(std::vector<SongDetail>& details);
    std::mutex mu_;  // one statement at a time on the one connection
    sqlite3* db_;
    const std::string path_;
};

}  // namespace orvina

// What keeps the listening statistics when details.sqlite is damaged: the
// files' state looked at before SQLite opens them (SQLite itself takes an
// emptied database or a damaged write-ahead log for an empty database and
// says nothing), and daily copies made through SQLite's backup API,
// "details.sqlite.backup-YYYYMMDD", of which the newest three are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/base/result.h"

struct sqlite3;

namespace orvina {

inline constexpr std::size_t keptBackups = 3;

// The database's files as found before opening them.
struct DetailsFiles {
    bool mainMissing = false;
    bool mainEmpty = false;   // there, with no bytes
    bool logHolds = false;    // a write-ahead log with at least its header
    bool logDamaged = false;  // a write-ahead log whose header is not one
    // A log of changes without the database it belongs to, or a log that
    // cannot be read: what it held is lost to SQLite, which would start
    // afresh without a word.
    bool damaged() const { return logDamaged || ((mainMissing || mainEmpty) && logHolds); }
};
DetailsFiles inspectDetailsFiles(const std::string& path);

struct DetailsBackup {
    std::string path;
    std::string date;  // "YYYY-MM-DD", for the listener
};

// The backups beside `path`, newest first.
std::vector<DetailsBackup> listDetailsBackups(const std::string& path);

// Whether today's backup (local date of `nowMs`, ms since the epoch) is still to be made.
bool detailsBackupDue(const std::string& path, std::int64_t nowMs);

// Copies the open database `db` to today's backup through a temporary file,
// then keeps only the newest `keptBackups`.
Result<void> backUpDetails(sqlite3* db, const std::string& path, std::int64_t nowMs);

// Deletes backups cut short by a crash while they were written.
void removePartialBackups(const std::string& path);

// Copies the newest backup that opens and checks sound to `path` (where no
// database is any longer), trying older ones after a damaged one. Gives the
// backup used, or nothing when none would do.
std::optional<DetailsBackup> restoreNewestGoodBackup(const std::string& path, int newestSchema);

}  // namespace orvina

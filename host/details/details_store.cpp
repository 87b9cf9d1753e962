/*
 * Keeps one row per song in an SQLite database, holding what its file says, its listening counts
 * and its source path, with the listener's edits in a second table. Opening inspects the files,
 * lets prepare check and migrate them, and on damage sets them aside and tries a backup or an
 * empty database. Writers of batches put the batch in one transaction, so it is stored whole or
 * not at all. Reads build details from the songs table and then lay the edits over them, so the
 * stored file values stay as they were. The public operations share one connection and take mu_
 * around their use of it; open must have succeeded before any of them can run.
 */
#include "host/details/details_store.h"

#include <array>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>

#include <sqlite3.h>

#include "common/base/set_aside.h"
#include "host/details/details_backup.h"

namespace orvina {
namespace {

// Each entry brings the schema from its index to the next version.
const char* const migrations[] = {
    // 1: one row per song; tag and audio columns are 0 or '' when unknown.
    "CREATE TABLE songs("
    " id TEXT PRIMARY KEY NOT NULL,"
    " track INTEGER NOT NULL DEFAULT 0, track_total INTEGER NOT NULL DEFAULT 0,"
    " disc INTEGER NOT NULL DEFAULT 0, disc_total INTEGER NOT NULL DEFAULT 0,"
    " year INTEGER NOT NULL DEFAULT 0, genre TEXT NOT NULL DEFAULT '', album_artist TEXT NOT NULL DEFAULT '',"
    " duration_ms INTEGER NOT NULL DEFAULT 0, codec TEXT NOT NULL DEFAULT '', bitrate INTEGER NOT NULL DEFAULT 0,"
    " sample_rate INTEGER NOT NULL DEFAULT 0, channels INTEGER NOT NULL DEFAULT 0,"
    " added INTEGER NOT NULL DEFAULT 0, filled INTEGER NOT NULL DEFAULT 0,"
    " plays INTEGER NOT NULL DEFAULT 0, last_played INTEGER NOT NULL DEFAULT 0, skips INTEGER NOT NULL DEFAULT 0"
    ") WITHOUT ROWID",
    // 2: whether a tag reader looked at the song's file. Songs whose file said
    // something were read by one; the others, filled by a build that had no
    // tag reader, are read again. Statistics are left as they are.
    "ALTER TABLE songs ADD COLUMN tags_read INTEGER NOT NULL DEFAULT 0;"
    "UPDATE songs SET tags_read = 1 WHERE filled = 1 AND (codec <> '' OR duration_ms > 0 OR sample_rate > 0"
    " OR year > 0 OR track > 0 OR disc > 0 OR genre <> '' OR album_artist <> '')",
    // 3: the listener's edits of a song's details (song_edits.h): one row per
    // edited song, NULL where the file decides. Nothing else changes.
    "CREATE TABLE edits("
    " id TEXT PRIMARY KEY NOT NULL,"
    " title TEXT, artist TEXT, album TEXT, album_artist TEXT, track TEXT, disc TEXT, year TEXT, genre TEXT"
    ") WITHOUT ROWID",
    // 4: where the song was imported from. Songs imported before have none,
    // and nothing can tell it now: they keep ''.
    "ALTER TABLE songs ADD COLUMN source_path TEXT NOT NULL DEFAULT ''",
};
// The number of entries above, now 4, so appending a migration raises the version by itself. An
// entry already in use must stay as it is: a database past that version never runs it again.
constexpr int currentVersion = static_cast<int>(sizeof migrations / sizeof migrations[0]);

// rowDetail reads these columns by position, so a new column goes at the end and the two change
// together.
constexpr const char* selectColumns =
    "SELECT id, track, track_total, disc, disc_total, year, genre, album_artist, duration_ms, codec, bitrate,"
    " sample_rate, channels, added, plays, last_played, skips, filled, tags_read, source_path FROM songs";

// How long SQLite waits for a lock held elsewhere before it answers SQLITE_BUSY.
constexpr int busyMilliseconds = 250;

// Decides what open does next: damaged leads to setting the file aside and perhaps another round,
// while busy, newer and failed end the opening and leave the file where it is.
enum class Verdict { ready, damaged, busy, newer, failed };

// The low byte of an SQLite result is its primary code, so extended codes fall into the same
// cases: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xff is 5, SQLITE_BUSY.
Verdict verdictOf(int code) {
    switch (code & 0xff) {
        case SQLITE_OK:
        case SQLITE_DONE:
        case SQLITE_ROW: return Verdict::ready;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return Verdict::damaged;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return Verdict::busy;
        default: return Verdict::failed;
    }
}

// Takes the message of the connection's latest call, so it has to be built before a ROLLBACK or
// any other call replaces that message.
Error sqliteError(sqlite3* db, const char* what) {
    return makeError(std::string("song details: ") + what + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

// A statement finalised on every way out.
class Statement {
public:
    // Compiles only the first statement in `sql`; a failure is kept in code_ and shows through
    // ok(), which callers check before they bind or step.
    Statement(sqlite3* db, const char* sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Preparing empty SQL succeeds with a null statement, hence the second test.
    bool ok() const { return code_ == SQLITE_OK && statement_; }
    int code() const { return code_; }
    sqlite3_stmt* get() const { return statement_; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may go away before the step.
    // Indexes start at 1.
    void text(int index, const std::string& value) {
        sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    void number(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    int step() { return sqlite3_step(statement_); }
    // Clearing the bindings turns every parameter back to NULL. putEdits depends on it: a field
    // one song leaves unset would otherwise take the previous song's value.
    void reset() {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    int code_ = SQLITE_ERROR;
};

// Runs a statement that answers one row or none, giving its first column as text.
int queryText(sqlite3* db, const char* sql, std::string& answer) {
    Statement statement(db, sql);
    if (!statement.ok()) return statement.code();
    int code = statement.step();
    if (code == SQLITE_ROW) {
        const unsigned char* value = sqlite3_column_text(statement.get(), 0);
        answer = value ? reinterpret_cast<const char*>(value) : "";
    }
    // A row counts as success. A query without one gives SQLITE_DONE, which is not SQLITE_OK, and
    // leaves `answer` untouched.
    return code == SQLITE_ROW ? SQLITE_OK : code;
}

// The text is fetched before its byte count, so that the count is that of the UTF-8 form; using
// the count keeps any zero bytes inside the text. NULL becomes "".
std::string columnText(sqlite3_stmt* statement, int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    return value ? std::string(reinterpret_cast<const char*>(value), sqlite3_column_bytes(statement, column)) : "";
}

int columnInt(sqlite3_stmt* statement, int column) { return sqlite3_column_int(statement, column); }

// The indexes follow selectColumns. last_played holds milliseconds since the epoch, which do not
// fit in 32 bits, so it is read as a 64-bit number.
SongDetail rowDetail(sqlite3_stmt* row) {
    SongDetail detail;
    detail.id = columnText(row, 0);
    SongProperties& song = detail.song;
    song.track = columnInt(row, 1);
    song.trackTotal = columnInt(row, 2);
    song.disc = columnInt(row, 3);
    song.discTotal = columnInt(row, 4);
    song.year = columnInt(row, 5);
    song.genre = columnText(row, 6);
    song.albumArtist = columnText(row, 7);
    song.durationMs = columnInt(row, 8);
    song.codec = columnText(row, 9);
    song.bitrate = columnInt(row, 10);
    song.sampleRate = columnInt(row, 11);
    song.channels = columnInt(row, 12);
    detail.added = sqlite3_column_int64(row, 13);
    detail.plays = columnInt(row, 14);
    detail.lastPlayed = sqlite3_column_int64(row, 15);
    detail.skips = columnInt(row, 16);
    detail.filled = columnInt(row, 17) != 0;
    detail.tagsRead = columnInt(row, 18) != 0;
    detail.sourcePath = columnText(row, 19);
    return detail;
}

// Opens the file and brings it to the current schema; the connection in
// `db` whatever the verdict, for the caller to close.
Verdict prepare(const std::string& path, sqlite3*& db) {
    int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                               nullptr);
    if (code != SQLITE_OK) return verdictOf(code) == Verdict::ready ? Verdict::failed : verdictOf(code);
    // Set before the first statement, so that the journal mode change below already waits for a
    // lock instead of failing at once.
    sqlite3_busy_timeout(db, busyMilliseconds);
    std::string answer;
    // Opening does not read the file's content yet; this is the first statement to do so, and a
    // file that is no database shows itself here.
    if (int mode = queryText(db, "PRAGMA journal_mode=WAL", answer); mode != SQLITE_OK) return verdictOf(mode);
    if (int check = queryText(db, "PRAGMA quick_check", answer); check != SQLITE_OK) return verdictOf(check);
    // A sound database answers the single row "ok"; anything else describes damage, so the first
    // row is enough.
    if (answer != "ok") return Verdict::damaged;
    if (int version = queryText(db, "PRAGMA user_version", answer); version != SQLITE_OK) return verdictOf(version);
    int found = std::atoi(answer.c_str());
    // Tested before any migration, so tables of an unknown layout are not altered.
    if (found > currentVersion) return Verdict::newer;
    // A write lock now tells at once whether another program holds the file.
    if (int begin = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); begin != SQLITE_OK)
        return verdictOf(begin);
    // Runs what the file lacks, in order: one at version 2 gets migrations[2] and migrations[3]
    // and ends at 4, a new file at version 0 gets all four, and one at version 4 skips the loop.
    for (int version = found; version < currentVersion; ++version) {
        // An entry may hold several statements, as the second does; sqlite3_exec runs them all,
        // where a Statement would run only the first.
        if (int step = sqlite3_exec(db, migrations[version], nullptr, nullptr, nullptr); step != SQLITE_OK) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return verdictOf(step) == Verdict::ready ? Verdict::failed : verdictOf(step);
        }
    }
    std::string setVersion = "PRAGMA user_version=" + std::to_string(currentVersion);
    sqlite3_exec(db, setVersion.c_str(), nullptr, nullptr, nullptr);
    if (int commit = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr); commit != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return verdictOf(commit) == Verdict::ready ? Verdict::failed : verdictOf(commit);
    }
    // The details can be read again from the files; a lost last moment costs nothing.
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return Verdict::ready;
}

std::string moveLogAside(const std::string& path);

// Keeps the damaged file (and its write-ahead log) under a new name, so that
// statistics are never deleted silently; a log without its file is kept alone.
std::string moveAside(const std::string& path) {
    // Only the log is left, so there is no database file to rename.
    if (::access(path.c_str(), F_OK) != 0 && ::access((path + "-wal").c_str(), F_OK) == 0) return moveLogAside(path);
    auto aside = setAsideAsBroken(path);
    if (!aside.ok()) ::unlink(path.c_str());
    std::string moved = aside.ok() ? aside.value() : std::string();
    // The log keeps the "-wal" ending after the new name, so SQLite still pairs the two when the
    // set-aside file is opened. Whatever remains under the old names has to go, or it would sit
    // beside the next database created at `path`.
    if (!moved.empty()) (void)std::rename((path + "-wal").c_str(), (moved + "-wal").c_str());
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return moved;
}

// Keeps a damaged write-ahead log under a new name; the database it belongs
// to stays, with what was checkpointed into it.
std::string moveLogAside(const std::string& path) {
    std::string aside = path + ".broken-" + setAsideStamp();
    // Tests the name with "-wal", the one the rename creates. If the first is taken the next tries
    // end in "-2", "-3" and so on, so that an earlier set-aside log is not overwritten.
    for (int attempt = 2; ::access((aside + "-wal").c_str(), F_OK) == 0 && attempt < 100; ++attempt)
        aside = path + ".broken-" + setAsideStamp() + "-" + std::to_string(attempt);
    // An empty name tells the caller that nothing was kept, and the notice then names no file.
    if (std::rename((path + "-wal").c_str(), (aside + "-wal").c_str()) != 0) aside.clear();
    ::unlink((path + "-wal").c_str());
    ::unlink((path + "-shm").c_str());
    return aside.empty() ? aside : aside + "-wal";
}

// A count that fails is not taken for zero, so a database that cannot be read is not mistaken for
// an empty one.
bool holdsNoSongs(sqlite3* db) {
    std::string count;
    return queryText(db, "SELECT count(*) FROM songs", count) == SQLITE_OK && count == "0";
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is returned.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// What the listener is told of a database that could not be used as it was.
std::string damageNotice(const std::string& movedAside, bool onlyLog, const std::optional<DetailsBackup>& restored) {
    // Carries its own leading space, so each sentence below reads properly with or without a file
    // name.
    const std::string aside = movedAside.empty() ? "" : " as “" + fileName(movedAside) + "”";
    // Comes first because here the database itself stayed in use; open clears onlyLog once it sets
    // that aside too.
    if (onlyLog)
        return "The latest changes to the song details were damaged, so they were set aside" + aside +
               "; the play counts saved before them were kept.";
    if (restored)
        return "The song details database was damaged, so it was set aside" + aside +
               ". Play counts were restored from the backup of " + restored->date +
               " and the rest is being rebuilt from your music.";
    return "The song details database was damaged, so it was set aside" + aside +
           " and is being rebuilt from your music. Play counts start again.";
}

}  // namespace

int DetailsStore::schemaVersion() { return currentVersion; }

// Gives a store or, failing that, a notice that says why there is none; after recovery from damage
// it gives both, and after an ordinary opening the notice is empty. movedAside keeps the name of
// what was set aside, if anything.
DetailsStore::Opened DetailsStore::open(const std::string& path) {
    Opened opened;
    removePartialBackups(path);
    // SQLite opens an emptied database, or one whose log is damaged, as an
    // empty one without a word; what the files say is looked at first.
    bool damaged = false, onlyLog = false;
    std::optional<DetailsBackup> restored;
    DetailsFiles files = inspectDetailsFiles(path);
    if (files.damaged()) {
        damaged = true;
        // True when the log is damaged but the main file exists with content. Then only the log is
        // moved away and what was checkpointed into the database stays; in other cases the whole
        // database goes and a backup is tried.
        onlyLog = files.logDamaged && !files.mainMissing && !files.mainEmpty;
        if (onlyLog) {
            opened.movedAside = moveLogAside(path);
        } else {
            opened.movedAside = moveAside(path);
            restored = restoreNewestGoodBackup(path, currentVersion);
        }
    }
    // At most three rounds, so that damage found again and again cannot keep start-up looping.
    for (int attempt = 0; attempt < 3; ++attempt) {
        sqlite3* db = nullptr;
        Verdict verdict = prepare(path, db);
        if (verdict == Verdict::ready) {
            // What is left holds nothing while a backup has something: the
            // backup is the better start.
            if (damaged && !restored && holdsNoSongs(db) && !listDetailsBackups(path).empty()) {
                // The connection is closed before its files are renamed and replaced underneath
                // it.
                sqlite3_close(db);
                std::string emptied = moveAside(path);
                // Keeps the first name if there is one, since that holds the listener's damaged
                // data and not the emptied remainder.
                if (opened.movedAside.empty()) opened.movedAside = emptied;
                restored = restoreNewestGoodBackup(path, currentVersion);
                onlyLog = false;
                // The restored copy passes through prepare in the next round like any other file.
                // Without one, an empty database is created just below.
                if (restored) continue;
                db = nullptr;
                if (prepare(path, db) != Verdict::ready) {
                    sqlite3_close(db);
                    break;
                }
            }
            // The store owns the connection from here on and closes it in its destructor.
            opened.store.reset(new DetailsStore(db, path));
            if (damaged) opened.notice = damageNotice(opened.movedAside, onlyLog, restored);
            return opened;
        }
        // prepare may hand back a connection with a failed verdict too; closing a null one does
        // nothing.
        sqlite3_close(db);
        switch (verdict) {
            case Verdict::damaged:
                // Damage that only SQLite noticed. The next round opens the restored backup or,
                // when there was none, creates an empty database at the path just cleared.
                if (!damaged) {
                    damaged = true;
                    opened.movedAside = moveAside(path);
                    restored = restoreNewestGoodBackup(path, currentVersion);
                    continue;
                }
                // Resetting `restored` keeps the notice from claiming a backup that was dropped,
                // and makes yet another damaged verdict end the loop.
                if (restored) {
                    // The backup was no better: start afresh.
                    moveAside(path);
                    restored.reset();
                    continue;
                }
                break;
            // The file is sound but held elsewhere, so it is neither moved nor replaced; a later
            // start can use it again. The same goes for a newer one.
            case Verdict::busy:
                opened.notice = "Song details are unavailable: another program is using the details database.";
                return opened;
            case Verdict::newer:
                opened.notice = "Song details are unavailable: they were saved by a newer version of Orvina.";
                return opened;
            default: break;
        }
        // A `break` inside the switch only gets this far and ends the rounds; the `continue`s
        // above start the next one.
        break;
    }
    opened.notice = "Song details are unavailable: the details database cannot be opened.";
    return opened;
}

DetailsStore::~DetailsStore() {
    // What the log holds goes into the database itself before it closes, so
    // that the file alone holds everything.
    (void)checkpoint();
    // A failed checkpoint is no loss: SQLite reads what is still in the log at the next opening.
    sqlite3_close(db_);
}

Result<void> DetailsStore::checkpoint() {
    std::lock_guard lock(mu_);
    // TRUNCATE copies the whole log into the database and then cuts the log file to zero length;
    // it reports busy when another connection stands in the way.
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
        return sqliteError(db_, "checkpoint");
    return success();
}

// mu_ is held for the whole backup, so page reads and listen counts wait until it is done. When
// none is due this succeeds without doing anything.
Result<void> DetailsStore::backUpIfDue(std::int64_t nowMs) {
    std::lock_guard lock(mu_);
    if (!detailsBackupDue(path_, nowMs)) return success();
    return backUpDetails(db_, path_, nowMs);
}

// Stores what files say and never touches plays, last_played or skips of a song already present,
// so reading a file again keeps its statistics.
Result<void> DetailsStore::putSongs(const std::vector<SongDetail>& songs) {
    std::lock_guard lock(mu_);
    // IMMEDIATE takes the write lock now, so a conflict with another program shows here and not
    // halfway through the batch.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteError(db_, "begin");
    // A row made by an early listen has added 0 and takes the new time; one with added 1000 keeps
    // it when 2000 is offered. tags_read always takes the new value, so storing a song without a
    // tag reader puts it back among those to read.
    Statement insert(db_,
                     "INSERT INTO songs(id, track, track_total, disc, disc_total, year, genre, album_artist,"
                     " duration_ms, codec, bitrate, sample_rate, channels, added, filled, tags_read, source_path)"
                     " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 1, ?15, ?16)"
                     " ON CONFLICT(id) DO UPDATE SET track = excluded.track, track_total = excluded.track_total,"
                     " disc = excluded.disc, disc_total = excluded.disc_total, year = excluded.year,"
                     " genre = excluded.genre, album_artist = excluded.album_artist,"
                     " duration_ms = excluded.duration_ms, codec = excluded.codec, bitrate = excluded.bitrate,"
                     " sample_rate = excluded.sample_rate, channels = excluded.channels,"
                     " added = CASE WHEN songs.added = 0 THEN excluded.added ELSE songs.added END, filled = 1,"
                     " tags_read = excluded.tags_read,"
                     // A reading of the library's own copy knows no source: the import's stays.
                     " source_path = CASE WHEN excluded.source_path = '' THEN songs.source_path"
                     " ELSE excluded.source_path END");
    bool ok = insert.ok();
    for (const auto& detail : songs) {
        if (!ok) break;
        const SongProperties& song = detail.song;
        insert.text(1, detail.id);
        insert.number(2, song.track);
        insert.number(3, song.trackTotal);
        insert.number(4, song.disc);
        insert.number(5, song.discTotal);
        insert.number(6, song.year);
        insert.text(7, song.genre);
        insert.text(8, song.albumArtist);
        insert.number(9, song.durationMs);
        insert.text(10, song.codec);
        insert.number(11, song.bitrate);
        insert.number(12, song.sampleRate);
        insert.number(13, song.channels);
        insert.number(14, detail.added);
        insert.number(15, detail.tagsRead ? 1 : 0);
        insert.text(16, detail.sourcePath);
        ok = insert.step() == SQLITE_DONE;
        insert.reset();
    }
    // The error is taken first, because the ROLLBACK would replace the connection's message.
    if (!ok) {
        Error error = sqliteError(db_, "store");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    // A COMMIT that fails can leave the transaction open, and the next BEGIN would then fail,
    // hence the ROLLBACK.
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error error = sqliteError(db_, "commit");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    return success();
}

// The listening counts go with the row, while the listener's edits stay until removeEdits. An id
// that has no row is not an error.
Result<void> DetailsStore::remove(const std::vector<std::string>& ids) {
    std::lock_guard lock(mu_);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteError(db_, "begin");
    Statement erase(db_, "DELETE FROM songs WHERE id = ?1");
    bool ok = erase.ok();
    for (const auto& id : ids) {
        if (!ok) break;
        erase.text(1, id);
        ok = erase.step() == SQLITE_DONE;
        erase.reset();
    }
    // When a step has failed the COMMIT is not even tried; both failures end in the same ROLLBACK.
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error error = sqliteError(db_, "remove");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    return success();
}

// Counts the listen in one statement, so two listens cannot overwrite each other's sum, and
// answers the song's details with its edits laid over. The inner block releases mu_ before get
// takes it.
Result<SongDetail> DetailsStore::recordListen(const std::string& id, Listen kind, std::int64_t nowMs) {
    {
        std::lock_guard lock(mu_);
        // With plays 3 and skips 1, a skip gives plays 3 and skips 2 and leaves last_played alone.
        // A song without a row gets one whose filled is 0, so readIds leaves it out and its file
        // is still read.
        Statement count(db_,
                        "INSERT INTO songs(id, plays, last_played, skips) VALUES(?1, ?2, ?3, ?4)"
                        " ON CONFLICT(id) DO UPDATE SET plays = songs.plays + excluded.plays,"
                        " last_played = CASE WHEN excluded.plays > 0 THEN excluded.last_played"
                        " ELSE songs.last_played END, skips = songs.skips + excluded.skips");
        if (!count.ok()) return sqliteError(db_, "count a listen");
        bool played = kind == Listen::played;
        count.text(1, id);
        count.number(2, played ? 1 : 0);
        count.number(3, played ? nowMs : 0);
        count.number(4, played ? 0 : 1);
        if (count.step() != SQLITE_DONE) return sqliteError(db_, "count a listen");
    }
    auto detail = get(id);
    if (!detail) return sqliteError(db_, "read a listen");
    return std::move(*detail);
}

// Follows the order of `ids` but leaves out songs without a row, so the answer may be shorter and
// is to be matched by id, not by position. A query that cannot be prepared gives an empty list,
// just as no match does.
std::vector<SongDetail> DetailsStore::get(const std::vector<std::string>& ids) {
    std::lock_guard lock(mu_);
    std::vector<SongDetail> found;
    std::string sql = std::string(selectColumns) + " WHERE id = ?1";
    Statement select(db_, sql.c_str());
    if (!select.ok()) return found;
    found.reserve(ids.size());
    for (const auto& id : ids) {
        select.text(1, id);
        if (select.step() == SQLITE_ROW) found.push_back(rowDetail(select.get()));
        select.reset();
    }
    // Still under the lock taken above, as overlayEdits takes none itself.
    overlayEdits(found);
    return found;
}

std::optional<SongDetail> DetailsStore::get(const std::string& id) {
    auto found = get(std::vector<std::string>{id});
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// The songs whose files need no further reading: stored and seen by a tag reader. A failed query
// gives an empty set, which looks the same as a database where nothing was read.
std::unordered_set<std::string> DetailsStore::readIds() {
    std::lock_guard lock(mu_);
    std::unordered_set<std::string> ids;
    Statement select(db_, "SELECT id FROM songs WHERE filled = 1 AND tags_read = 1");
    if (!select.ok()) return ids;
    while (select.step() == SQLITE_ROW) ids.insert(columnText(select.get(), 0));
    return ids;
}

// Clears only the flag, which drops the songs from readIds; their details and counts stay in use
// until the file is read again.
Result<void> DetailsStore::markTagsUnread(const std::vector<std::string>& ids) {
    std::lock_guard lock(mu_);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteError(db_, "begin");
    Statement mark(db_, "UPDATE songs SET tags_read = 0 WHERE id = ?1");
    bool ok = mark.ok();
    for (const auto& id : ids) {
        if (!ok) break;
        mark.text(1, id);
        ok = mark.step() == SQLITE_DONE;
        mark.reset();
    }
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error error = sqliteError(db_, "mark songs to read again");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    return success();
}

}  // namespace orvina

namespace orvina {
namespace {

// The edits table's columns in EditField order.
constexpr const char* editColumns = "title, artist, album, album_artist, track, disc, year, genre";

// Relies on the selected columns being in EditField order. NULL leaves the field unset, so the
// file decides, while an empty text is an edit in its own right.
SongEdit rowEdit(sqlite3_stmt* row, int firstColumn) {
    SongEdit edit;
    for (std::size_t index = 0; index < editFieldCount; ++index) {
        int column = firstColumn + static_cast<int>(index);
        if (sqlite3_column_type(row, column) != SQLITE_NULL) edit.fields[index] = columnText(row, column);
    }
    return edit;
}

}  // namespace

// The caller holds mu_. Only the copies in `details` change, so once an edit is dropped the file's
// value shows again without reading the file.
void DetailsStore::overlayEdits(std::vector<SongDetail>& details) {
    if (details.empty()) return;
    std::string sql = std::string("SELECT ") + editColumns + " FROM edits WHERE id = ?1";
    Statement select(db_, sql.c_str());
    if (!select.ok()) return;
    for (auto& detail : details) {
        select.text(1, detail.id);
        if (select.step() == SQLITE_ROW) applyEdit(rowEdit(select.get(), 0), detail.song);
        select.reset();
    }
}

// Songs without edits are absent from the map, not present with an empty edit.
std::unordered_map<std::string, SongEdit> DetailsStore::edits(const std::vector<std::string>& ids) {
    std::lock_guard lock(mu_);
    std::unordered_map<std::string, SongEdit> found;
    std::string sql = std::string("SELECT ") + editColumns + " FROM edits WHERE id = ?1";
    Statement select(db_, sql.c_str());
    if (!select.ok()) return found;
    for (const auto& id : ids) {
        select.text(1, id);
        if (select.step() == SQLITE_ROW) found.emplace(id, rowEdit(select.get(), 0));
        select.reset();
    }
    return found;
}

// Replaces a song's whole edit and merges nothing: if the row holds a title and a year and the new
// edit only a year, the title becomes NULL. A caller changing one field has to pass the others
// along.
Result<void> DetailsStore::putEdits(const std::vector<std::pair<std::string, SongEdit>>& edits) {
    std::lock_guard lock(mu_);
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteError(db_, "begin");
    std::string sql = std::string("INSERT OR REPLACE INTO edits(id, ") + editColumns +
                      ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
    Statement put(db_, sql.c_str());
    Statement erase(db_, "DELETE FROM edits WHERE id = ?1");
    bool ok = put.ok() && erase.ok();
    for (const auto& [id, edit] : edits) {
        if (!ok) break;
        // An edit with no field set deletes the row, so a song whose last edit is dropped counts
        // as unedited again.
        if (edit.empty()) {
            erase.text(1, id);
            ok = erase.step() == SQLITE_DONE;
            erase.reset();
            continue;
        }
        put.text(1, id);
        // Field 0 goes to ?2 and the last of the eight to ?9, after the id at ?1. Fields not set
        // are left unbound and stored as NULL.
        for (std::size_t index = 0; index < editFieldCount; ++index)
            if (edit.fields[index]) put.text(2 + static_cast<int>(index), *edit.fields[index]);
        ok = put.step() == SQLITE_DONE;
        put.reset();
    }
    if (!ok || sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error error = sqliteError(db_, "store edits");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return error;
    }
    return success();
}

// Passes an empty edit for each song, which putEdits turns into a deletion, all in its one
// transaction.
Result<void> DetailsStore::removeEdits(const std::vector<std::string>& ids) {
    std::vector<std::pair<std::string, SongEdit>> none;
    none.reserve(ids.size());
    for (const auto& id : ids) none.emplace_back(id, SongEdit{});
    return putEdits(none);
}

}  // namespace orvina

/*
 * Looks after the song details database from outside: it judges the files before SQLite opens
 * them, writes dated copies beside them and puts one back when the database is lost. A backup is
 * built under a ".partial" name and renamed once complete, so a dated name stands for a finished
 * copy. The date in the name is the only record of age, and the newest-first list drives the due
 * check, the pruning and the restore. No state is kept between calls; each one reads the folder
 * again.
 */
#include "host/details/details_backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include <sqlite3.h>

#include "common/base/file_util.h"

namespace orvina {

namespace {

constexpr const char* backupInfix = ".backup-";
constexpr const char* partialSuffix = ".partial";
// Serves both as the number of bytes read and as the size a log must exceed to count as holding
// changes.
constexpr std::size_t logHeaderBytes = 32;
constexpr std::uint32_t logFormat = 3007000;

// Each byte is widened before the shift; as a plain int, a first byte of 0x80 or more would
// overflow when shifted by 24.
std::uint32_t bigEndian(const unsigned char* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::uint32_t littleEndian(const unsigned char* bytes) {
    return std::uint32_t{bytes[3]} << 24 | std::uint32_t{bytes[2]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[0];
}

// The header of a write-ahead log as SQLite's file format describes it: its
// magic number (whose last bit gives the byte order of its checksums), its
// format and a checksum over its first 24 bytes.
bool soundLogHeader(const unsigned char* header) {
    const std::uint32_t magic = bigEndian(header);
    // Masking the last bit lets both byte orders through; the bit itself then picks the reader for
    // the sums below.
    if ((magic & ~1u) != 0x377f0682u || bigEndian(header + 4) != logFormat) return false;
    const bool big = magic & 1u;
    std::uint32_t first = 0, second = 0;
    // Three rounds of two words each. Each sum feeds the other, so the order of the two lines
    // matters, and both wrap modulo 2^32 as unsigned numbers.
    for (std::size_t offset = 0; offset < 24; offset += 8) {
        first += (big ? bigEndian(header + offset) : littleEndian(header + offset)) + second;
        second += (big ? bigEndian(header + offset + 4) : littleEndian(header + offset + 4)) + first;
    }
    // The stored sums are read as big-endian whichever order the summed words were read in.
    return first == bigEndian(header + 24) && second == bigEndian(header + 28);
}

// Without a slash, npos + 1 wraps to 0 and the whole path is the name.
std::string fileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::string localDate(std::int64_t nowMs, const char* format) {
    std::time_t seconds = static_cast<std::time_t>(nowMs / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Year, month and day have fixed widths, so for one database comparing two backup paths as strings
// compares their dates.
std::string backupPath(const std::string& path, std::int64_t nowMs) {
    return path + backupInfix + localDate(nowMs, "%Y%m%d");
}

// Gives SQLITE_OK only when a row was read. A query without rows gives SQLITE_DONE and leaves
// `answer` untouched, so callers must compare with SQLITE_OK.
int queryNumber(sqlite3* db, const char* sql, long long& answer) {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (code == SQLITE_OK) {
        code = sqlite3_step(statement);
        if (code == SQLITE_ROW) {
            answer = sqlite3_column_int64(statement, 0);
            code = SQLITE_OK;
        }
    }
    sqlite3_finalize(statement);
    return code;
}

// Copies all of `from` into `to` (whose file is emptied first).
int copyDatabase(sqlite3* from, sqlite3* to) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    // A failed init leaves its error on the destination connection, not the source.
    if (!backup) return sqlite3_errcode(to);
    // -1 asks for all pages in one step. The finish call must follow even a failed step, since it
    // releases the backup object.
    int stepped = sqlite3_backup_step(backup, -1);
    int finished = sqlite3_backup_finish(backup);
    // SQLITE_OK from the step means pages are still left, so the copy is incomplete and must not
    // pass as a success.
    if (stepped != SQLITE_DONE) return stepped == SQLITE_OK ? SQLITE_ERROR : stepped;
    return finished;
}

// Whether the backup at `path` opens, checks sound and holds songs of a schema this build knows.
bool soundBackup(sqlite3* db, int newestSchema) {
    sqlite3_stmt* check = nullptr;
    bool sound = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
                 sqlite3_step(check) == SQLITE_ROW &&
                 std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
    sqlite3_finalize(check);
    long long version = 0, tables = 0;
    // A new database has user_version 0 and is refused here, as is one written by a build with a
    // newer schema.
    return sound && queryNumber(db, "PRAGMA user_version", version) == SQLITE_OK && version >= 1 &&
           version <= newestSchema &&
           queryNumber(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'songs'", tables) ==
               SQLITE_OK &&
           tables == 1;
}

}  // namespace

DetailsFiles inspectDetailsFiles(const std::string& path) {
    DetailsFiles files;
    struct stat info {};
    // Only ENOENT counts as missing; after another error both flags stay false, and damaged() then
    // rests on the log's header alone.
    if (::lstat(path.c_str(), &info) != 0)
        files.mainMissing = errno == ENOENT;
    else
        files.mainEmpty = S_ISREG(info.st_mode) && info.st_size == 0;
    // O_NONBLOCK keeps the open from hanging on a pipe of that name, and O_NOFOLLOW refuses a
    // symbolic link.
    FileDescriptor log(::open((path + "-wal").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (log.get() < 0 || ::fstat(log.get(), &info) != 0 || !S_ISREG(info.st_mode)) return files;
    // A log of its header alone, or less, holds no changes.
    if (static_cast<std::size_t>(info.st_size) <= logHeaderBytes) return files;
    files.logHolds = true;
    unsigned char header[logHeaderBytes];
    // A short read counts as damage too, as the header could not be checked.
    files.logDamaged = ::pread(log.get(), header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
                       !soundLogHeader(header);
    return files;
}

std::vector<DetailsBackup> listDetailsBackups(const std::string& path) {
    std::vector<DetailsBackup> found;
    const std::string folder = parentFolder(path);
    const std::string prefix = fileName(path) + backupInfix;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return found;
    while (const dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        // Exactly eight characters may follow the prefix, which leaves out the ".partial" files.
        if (!name.starts_with(prefix) || name.size() != prefix.size() + 8) continue;
        std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        found.push_back({joinPath(folder, name), digits.substr(0, 4) + "-" + digits.substr(4, 2) + "-" + digits.substr(6)});
    }
    ::closedir(directory);
    // All entries share folder and prefix, so descending path order is newest first. Callers rely
    // on it.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.path > b.path; });
    return found;
}

bool detailsBackupDue(const std::string& path, std::int64_t nowMs) {
    auto backups = listDetailsBackups(path);
    // Only the newest backup matters. If the clock was set back and that backup bears a later date
    // than today, none is due until the date passes it.
    return backups.empty() || backups.front().path < backupPath(path, nowMs);
}

Result<void> backUpDetails(sqlite3* db, const std::string& path, std::int64_t nowMs) {
    const std::string target = backupPath(path, nowMs);
    const std::string partial = target + partialSuffix;
    ::unlink(partial.c_str());
    sqlite3* copy = nullptr;
    int code = sqlite3_open_v2(partial.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code == SQLITE_OK) {
        ::chmod(partial.c_str(), 0600);
        code = copyDatabase(db, copy);
    }
    // A copy of its own, without a write-ahead log beside it.
    if (code == SQLITE_OK) code = sqlite3_exec(copy, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    // The message belongs to the connection and must be copied before the close frees it.
    std::string words = copy ? sqlite3_errmsg(copy) : "no memory";
    int closed = sqlite3_close(copy);
    // A failed close also keeps the partial file from being renamed.
    if (code == SQLITE_OK && closed != SQLITE_OK) code = closed;
    // The rename stays within one folder, so it replaces a backup of the same day in one step;
    // until then the older one remains whole.
    if (code != SQLITE_OK || std::rename(partial.c_str(), target.c_str()) != 0) {
        ::unlink(partial.c_str());
        return makeError("back up song details: " + (code != SQLITE_OK ? words : systemError(errno).message));
    }
    auto backups = listDetailsBackups(path);
    // With five backups, indexes 3 and 4 are deleted. This is reached only after the new copy is
    // in place, so a failed backup costs no older one.
    for (std::size_t index = keptBackups; index < backups.size(); ++index) ::unlink(backups[index].path.c_str());
    return success();
}

void removePartialBackups(const std::string& path) {
    const std::string folder = parentFolder(path);
    const std::string prefix = fileName(path) + backupInfix;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return;
    while (const dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        // Both ends must match, so finished backups and the database itself are left alone.
        if (name.starts_with(prefix) && name.ends_with(partialSuffix)) ::unlinkat(::dirfd(directory), entry->d_name, 0);
    }
    ::closedir(directory);
}

// The file at `path` and its side files are deleted after each backup that is not used, even one
// refused before copying began. A database worth keeping must therefore be moved away before the
// call.
std::optional<DetailsBackup> restoreNewestGoodBackup(const std::string& path, int newestSchema) {
    for (const auto& backup : listDetailsBackups(path)) {
        sqlite3* from = nullptr;
        bool sound = sqlite3_open_v2(backup.path.c_str(), &from, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                     soundBackup(from, newestSchema);
        sqlite3* to = nullptr;
        // The target is opened only for a backup that passed its checks.
        bool copied = sound &&
                      sqlite3_open_v2(path.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
                          SQLITE_OK &&
                      copyDatabase(from, to) == SQLITE_OK;
        // Both connections are closed before the files are kept or deleted; closing a null one
        // does nothing.
        sqlite3_close(to);
        sqlite3_close(from);
        if (copied) {
            ::chmod(path.c_str(), 0600);
            return backup;
        }
        // Whatever a failed copy left is no database to keep.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((path + suffix).c_str());
    }
    return std::nullopt;
}

}  // namespace orvina

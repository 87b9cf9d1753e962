#include "host/library/library_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/base/atomic_file.h"
#include "common/base/digest.h"
#include "common/base/file_util.h"
#include "common/base/image_header.h"
#include "host/library/library_index.h"
#include "host/library/media_types.h"

namespace orvina {

// The folder's lock, for the functions of this file (LibraryChange holds it itself).
struct LibraryLock {
    static std::shared_mutex& of(const LibraryFolder& library) { return library.mu_; }
};

namespace {

constexpr const char* indexFileName = "library.json";
constexpr const char* artworkFolderName = "Artwork";

// Stored file names are formed from the record only when its id is a digest
// and its extension names no folder, so that an edited library.json cannot
// make Remove delete a file outside the library.
bool safeFileNames(const Track& track) {
    return isSha256Hex(track.ID) && track.Ext.find('/') == std::string::npos;
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Journal adds whose audio file is not there are dropped on replay: a record
// is written only after its file is on disk, so this takes away nothing that
// was reported, and a listed track always has its file.
std::vector<JournalRecord> withStoredFiles(const std::string& root, std::vector<JournalRecord> records) {
    std::vector<JournalRecord> kept;
    kept.reserve(records.size());
    for (auto& record : records) {
        if (record.kind == JournalRecord::Kind::add &&
            (!safeFileNames(record.track) || !exists(joinPath(root, record.track.ID + record.track.Ext))))
            continue;
        kept.push_back(std::move(record));
    }
    return kept;
}

// library.json written a piece at a time through a ".library-" temporary
// file, its digest taken as it goes, so that a large library is never held
// whole as text: at a million tracks the index is a quarter of a gigabyte.
class IndexWriter {
public:
    static Result<IndexWriter> create(const std::string& root) {
        auto file = AtomicFile::create(root, ".library-");
        if (!file.ok()) return file.error();
        return IndexWriter(std::move(file.value()));
    }

    // Where the caller appends; written out by flushIfFull and finish.
    std::string& buffer() { return buffer_; }

    Result<void> flushIfFull() {
        if (buffer_.size() < pieceBytes) return success();
        return flush();
    }

    // Writes the closing of a list of `count` tracks, flushes the file and
    // moves it into place; it is then the library's index, whose head (all
    // but the closing) lists the first `count` tracks of the memory list
    // exactly when `head` says so.
    Result<void> finish(LibraryFolder& library, std::size_t count, bool head) {
        auto flushed = flush();
        if (!flushed.ok()) return flushed;
        std::string_view closing = libraryIndexClosing(count);
        std::string hex = digest_.hexWith(closing);
        if (hex.empty()) return makeError("could not digest library.json");
        auto written = writeAll(file_.fd(), closing.data(), closing.size());
        if (!written.ok()) return written;
        auto moved = file_.moveTo(joinPath(library.root, indexFileName));
        if (!moved.ok()) return moved;
        library.indexDigest = std::move(hex);
        library.indexHeadBytes = headBytes_;
        library.indexHeadTracks = head ? count : std::string::npos;
        // Only now: until library.json is in place the journal holds what it lacks.
        library.journal.discard(library.root);
        return success();
    }

private:
    static constexpr std::size_t pieceBytes = 1u << 20;

    explicit IndexWriter(AtomicFile file) : file_(std::move(file)) { buffer_.reserve(pieceBytes + 4096); }

    Result<void> flush() {
        digest_.update(buffer_);
        headBytes_ += buffer_.size();
        auto written = writeAll(file_.fd(), buffer_.data(), buffer_.size());
        buffer_.clear();
        return written;
    }

    AtomicFile file_;
    std::string buffer_;
    Sha256 digest_;
    std::size_t headBytes_ = 0;
};

// Writes the memory list as library.json, without the track at `skip`, as
// the list about to become the memory list.
Result<void> writeIndex(LibraryFolder& library, std::size_t skip = TrackStore::npos) {
    auto writer = IndexWriter::create(library.root);
    if (!writer.ok()) return writer.error();
    std::string& out = writer.value().buffer();
    out += '[';
    std::size_t count = 0;
    for (std::size_t position = 0; position < library.tracks.size(); ++position) {
        if (position == skip) continue;
        appendLibraryIndexRecord(out, library.tracks.view(position), count++);
        auto flushed = writer.value().flushIfFull();
        if (!flushed.ok()) return flushed;
    }
    return writer.value().finish(library, count, true);
}

// Deletes the temporary files in `folder` that begin with one of `prefixes`
// and that no writer holds: an artwork fetch of this very process may be
// writing one while the clean-up runs.
int removeTemporaries(const std::string& folder, std::initializer_list<std::string_view> prefixes) {
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        for (auto prefix : prefixes)
            if (name.starts_with(prefix) && removeAbandonedTemporary(::dirfd(directory), entry->d_name)) ++removed;
    }
    ::closedir(directory);
    return removed;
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
    if (bytes.value().has_value()) {
        auto decoded = decodeLibraryIndex(*bytes.value(), library->tracks);
        if (!decoded.ok()) return wrapError("read music library", decoded.error());
        library->indexDigest = sha256Hex(*bytes.value());
    }

    auto records = readJournal(root, library->indexDigest);
    if (!records.ok()) return records.error();
    applyJournal(library->tracks, withStoredFiles(root, std::move(records.value())));
    if (exists(joinPath(root, journalFileName))) library->journal.foundOnDisk();
    return library;
}

Result<LibraryLeftovers> recoverLibraryFiles(LibraryFolder& library) {
    LibraryChange change(library);
    LibraryLeftovers leftovers;
    auto folded = change.fold();
    if (!folded.ok()) return folded.error();

    leftovers.temporariesRemoved = removeTemporaries(library.root, {".import-", ".library-", ".artwork-"}) +
                                   removeTemporaries(joinPath(library.root, artworkFolderName), {".artwork-"});

    DIR* directory = ::opendir(library.root.c_str());
    if (!directory) return systemError("open", library.root, errno);
    std::vector<std::string> strayCovers;
    std::unordered_set<std::string> orphanIds;
    while (const dirent* entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        if (auto id = storedAudioFileId(name)) {
            if (!change.listed(*id) && orphanIds.insert(*id).second) leftovers.orphans.emplace_back(name);
        } else if (name.size() == 64 + 6 && name.substr(64) == ".cover" && isSha256Hex(name.substr(0, 64))) {
            strayCovers.emplace_back(name.substr(0, 64));
        }
    }
    ::closedir(directory);
    // A cover is written after its audio file and deleted after it, so a
    // crash can leave one whose track is gone; an orphan's cover is
    // rewritten from its tags when it is adopted.
    for (const auto& id : strayCovers)
        if (!change.listed(id) && !orphanIds.count(id))
            ::unlink(joinPath(library.root, id + ".cover").c_str());
    std::sort(leftovers.orphans.begin(), leftovers.orphans.end());
    return leftovers;
}

std::optional<std::string> storedAudioFileId(std::string_view name) {
    if (name.size() <= 64 || !isSha256Hex(name.substr(0, 64))) return std::nullopt;
    if (mediaTypeForExtension(name.substr(64)).empty()) return std::nullopt;
    return std::string(name.substr(0, 64));
}

std::vector<Track> libraryTracks(const LibraryFolder& library) {
    std::shared_lock lock(LibraryLock::of(library));
    return library.tracks.tracks();
}

void withLibraryTracks(const LibraryFolder& library,
                       const std::function<void(const TrackStore& tracks, std::uint64_t layout)>& read) {
    std::shared_lock lock(LibraryLock::of(library));
    read(library.tracks, library.layout);
}

TrackFiles libraryTrackFiles(const LibraryFolder& library, const std::function<bool(const std::string& id)>& wanted) {
    std::shared_lock lock(LibraryLock::of(library));
    TrackFiles found;
    found.listed = library.tracks.size();
    std::string id;
    for (std::size_t position = 0; position < library.tracks.size(); ++position) {
        TrackView track = library.tracks.view(position);
        id.clear();
        track.appendId(id);
        if (wanted(id)) found.files.push_back({id, std::string(track.ext)});
    }
    return found;
}

TrackFiles libraryTrackFiles(const LibraryFolder& library, std::size_t offset, std::size_t limit) {
    std::shared_lock lock(LibraryLock::of(library));
    TrackFiles found;
    found.listed = library.tracks.size();
    std::size_t first = std::min(offset, found.listed);
    std::size_t last = first + std::min(limit, found.listed - first);
    found.files.reserve(last - first);
    for (std::size_t position = first; position < last; ++position) {
        TrackView track = library.tracks.view(position);
        found.files.push_back({track.id(), std::string(track.ext)});
    }
    return found;
}

TrackIds libraryTrackIds(const LibraryFolder& library, std::size_t offset, std::size_t limit) {
    std::shared_lock lock(LibraryLock::of(library));
    TrackIds page;
    page.listed = library.tracks.size();
    std::size_t first = std::min(offset, page.listed);
    std::size_t last = first + std::min(limit, page.listed - first);
    page.ids.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) page.ids.push_back(library.tracks.view(i).id());
    return page;
}

std::string libraryTracksJson(const LibraryFolder& library) {
    std::shared_lock lock(LibraryLock::of(library));
    const TrackStore& tracks = library.tracks;
    std::string out;
    out.reserve(tracks.size() * 160 + 2);
    out += '[';
    for (std::size_t position = 0; position < tracks.size(); ++position) {
        const TrackView track = tracks.view(position);
        out += position == 0 ? "{\"id\":" : ",{\"id\":";
        appendJsonId(out, track);
        out += ",\"title\":";
        appendJsonString(out, track.title);
        out += ",\"artist\":";
        appendJsonString(out, track.artist);
        out += ",\"album\":";
        appendJsonString(out, track.album);
        out += ",\"ext\":";
        appendJsonString(out, track.ext);
        out += ",\"art\":";
        appendJsonString(out, track.art);
        out += '}';
    }
    out += ']';
    return out;
}

void prepareIndexHead(LibraryFolder& library) {
    std::size_t count = 0;
    std::size_t headBytes = 0;
    std::string fileDigest;
    {
        std::shared_lock lock(LibraryLock::of(library));
        if (library.indexHeadTracks != std::string::npos || library.indexDigest.empty()) return;
        // Encoded a piece at a time into one small buffer; the file is this
        // encoding exactly when their digests are equal.
        count = library.tracks.size();
        fileDigest = library.indexDigest;
        Sha256 digest;
        std::string piece = "[";
        for (std::size_t position = 0; position < count; ++position) {
            appendLibraryIndexRecord(piece, library.tracks.view(position), position);
            if (piece.size() >= (1u << 16)) {
                digest.update(piece);
                headBytes += piece.size();
                piece.clear();
            }
        }
        digest.update(piece);
        headBytes += piece.size();
        if (digest.hexWith(libraryIndexClosing(count)) != fileDigest) return;
    }
    std::unique_lock lock(LibraryLock::of(library));
    // A removal since rewrites the index and changes its digest; adds alone
    // leave the first `count` tracks as they were.
    if (library.indexDigest != fileDigest || library.indexHeadTracks != std::string::npos ||
        library.tracks.size() < count)
        return;
    library.indexHeadBytes = headBytes;
    library.indexHeadTracks = count;
}

int findTrack(const LibraryFolder& library, const std::string& id) {
    std::shared_lock lock(LibraryLock::of(library));
    std::size_t position = library.tracks.find(id);
    return position == TrackStore::npos ? -1 : static_cast<int>(position);
}

std::optional<Track> trackWithId(const LibraryFolder& library, const std::string& id) {
    std::shared_lock lock(LibraryLock::of(library));
    std::size_t position = library.tracks.find(id);
    if (position == TrackStore::npos) return std::nullopt;
    return library.tracks.at(position);
}

std::string localCoverPath(const LibraryFolder& library, const std::string& id) {
    if (!isSha256Hex(id)) return {};
    {
        std::shared_lock lock(LibraryLock::of(library));
        std::size_t position = library.tracks.find(id);
        if (position == TrackStore::npos || library.tracks.view(position).art.empty()) return {};
    }
    std::string path = joinPath(library.root, id + ".cover");
    // A cover stored before covers were checked at import may be far too
    // large to decode; the floating player goes without it.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0 || !pictureFileWithinLimits(file.get())) return {};
    return path;
}

Result<void> saveLibraryIndex(const std::string& root, const std::vector<Track>& list) {
    return replaceFileAtomically(joinPath(root, indexFileName), encodeLibraryIndex(list), ".library-");
}

int LibraryChange::find(const std::string& id) const {
    std::size_t position = library_.tracks.find(id);
    return position == TrackStore::npos ? -1 : static_cast<int>(position);
}

bool LibraryChange::reserve(const std::string& id) {
    if (listed(id)) return false;
    return library_.reserved.insert(id).second;
}

Result<void> LibraryChange::add(std::vector<Track> added) {
    if (added.empty()) return success();
    // Taken into the memory list first, so that a list that cannot hold them
    // changes nothing on disk; taken out again on any error below.
    const std::size_t before = library_.tracks.size();
    for (const auto& track : added) {
        if (!library_.tracks.append(track)) {
            library_.tracks.truncate(before);
            return makeError("the library cannot take more tracks");
        }
    }
    bool journaled = false;
    if (library_.journal.acceptsAppends()) {
        std::vector<JournalRecord> records;
        records.reserve(added.size());
        for (const auto& track : added) records.push_back(JournalRecord{JournalRecord::Kind::add, track, {}});
        journaled = library_.journal.append(library_.root, library_.indexDigest, records).ok();
    }
    if (!journaled) {
        // Without a journal to trust, the whole index is written instead.
        auto saved = writeIndex(library_);
        if (!saved.ok()) {
            library_.tracks.truncate(before);
            return saved;
        }
    }
    for (const auto& track : added) library_.reserved.erase(track.ID);
    if (library_.onChange) library_.onChange(LibraryDelta{std::move(added), {}});
    return success();
}

Result<void> LibraryChange::replace(std::vector<Track> list) {
    TrackStore replaced;
    replaced.reserve(list.size(), 0);
    for (const auto& track : list)
        if (!replaced.append(track)) return makeError("the library cannot take more tracks");
    auto writer = IndexWriter::create(library_.root);
    if (!writer.ok()) return writer.error();
    writer.value().buffer() += '[';
    for (std::size_t position = 0; position < replaced.size(); ++position) {
        appendLibraryIndexRecord(writer.value().buffer(), replaced.view(position), position);
        auto flushed = writer.value().flushIfFull();
        if (!flushed.ok()) return flushed;
    }
    auto saved = writer.value().finish(library_, replaced.size(), true);
    if (!saved.ok()) return saved;
    library_.tracks = std::move(replaced);
    ++library_.layout;
    return success();
}

Result<void> LibraryChange::removeAt(std::size_t position) {
    if (position >= library_.tracks.size()) return success();
    auto saved = writeIndex(library_, position);
    if (!saved.ok()) return saved;
    library_.tracks.erase(position);
    ++library_.layout;
    return success();
}

Result<void> LibraryChange::editAt(const std::vector<std::size_t>& positions,
                                   const std::function<bool(Track& track)>& edit) {
    // The records' old texts, to put back should the index not be saved.
    std::vector<std::pair<std::size_t, Track>> before;
    std::vector<Track> edited;
    auto restore = [&] {
        for (auto it = before.rbegin(); it != before.rend(); ++it) (void)library_.tracks.setTexts(it->first, it->second);
    };
    for (std::size_t position : positions) {
        Track track = library_.tracks.at(position);
        Track old = track;
        if (!edit(track)) continue;
        track.ID = old.ID;
        track.Ext = old.Ext;
        if (!library_.tracks.setTexts(position, track)) {
            restore();
            return makeError("the library cannot take more tracks");
        }
        before.emplace_back(position, std::move(old));
        edited.push_back(std::move(track));
    }
    if (edited.empty()) return success();
    auto saved = writeIndex(library_);
    if (!saved.ok()) {
        restore();
        return saved;
    }
    if (library_.onChange) library_.onChange(LibraryDelta{std::move(edited), {}});
    return success();
}

Result<void> LibraryChange::edit(const std::function<bool(Track& track)>& edit) {
    std::vector<std::size_t> positions(library_.tracks.size());
    for (std::size_t position = 0; position < positions.size(); ++position) positions[position] = position;
    return editAt(positions, edit);
}

Result<void> LibraryChange::edit(const std::vector<std::string>& ids, const std::function<bool(Track& track)>& edit) {
    std::vector<std::size_t> positions;
    positions.reserve(ids.size());
    for (const auto& id : ids)
        if (std::size_t position = library_.tracks.find(id); position != TrackStore::npos) positions.push_back(position);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return editAt(positions, edit);
}

Result<void> LibraryChange::fold() {
    if (!library_.journal.holdsChanges()) return success();
    const std::size_t known = library_.indexHeadTracks;
    if (known == std::string::npos || known > library_.tracks.size()) return writeIndex(library_);
    // Only tracks added since the file was written: their records follow its
    // head, copied from the file. A file that is not the one written (its
    // size or digest differ) is written anew from the list.
    const std::string path = joinPath(library_.root, indexFileName);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    const std::size_t headSize = library_.indexHeadBytes;
    const std::string_view closing = libraryIndexClosing(known);
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) != headSize + closing.size())
        return writeIndex(library_);
    auto writer = IndexWriter::create(library_.root);
    if (!writer.ok()) return writer.error();
    Sha256 read;
    std::string tail;
    std::vector<char> block(1u << 20);
    for (std::size_t done = 0; done < headSize + closing.size();) {
        ssize_t count = ::read(file.get(), block.data(), block.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return writeIndex(library_);
        std::string_view piece(block.data(), static_cast<std::size_t>(count));
        if (done + piece.size() > headSize + closing.size()) return writeIndex(library_);
        read.update(piece);
        std::size_t headPart = done < headSize ? std::min(piece.size(), headSize - done) : 0;
        writer.value().buffer().append(piece.substr(0, headPart));
        tail.append(piece.substr(headPart));
        done += piece.size();
        auto flushed = writer.value().flushIfFull();
        if (!flushed.ok()) return flushed;
    }
    if (tail != closing || read.hexWith() != library_.indexDigest) return writeIndex(library_);
    appendLibraryIndexRecords(writer.value().buffer(), library_.tracks, known);
    return writer.value().finish(library_, library_.tracks.size(), true);
}

Result<void> removeTrack(LibraryFolder& library, const std::string& id) {
    // Held to the end, file deletions included.
    LibraryChange change(library);
    int position = change.find(id);
    if (position < 0) return success();
    Track removed = change.tracks().at(static_cast<std::size_t>(position));

    // Said in the journal first when one is open: should a crash come after
    // the index is written but before the journal is deleted, and the index
    // be back at the journal's base bytes (the track was added since), the
    // journal's add would otherwise bring the track back.
    bool journaled = library.journal.isOpen() &&
                     library.journal
                         .append(library.root, library.indexDigest,
                                 {JournalRecord{JournalRecord::Kind::remove, {}, removed.ID}})
                         .ok();
    auto saved = change.removeAt(static_cast<std::size_t>(position));
    if (!saved.ok()) {
        // The track stays: the journal says so again after its removal.
        if (journaled)
            (void)library.journal.append(library.root, library.indexDigest,
                                         {JournalRecord{JournalRecord::Kind::add, removed, {}}});
        return saved;
    }
    if (library.onChange) library.onChange(LibraryDelta{{}, {removed.ID}});

    // A track without a cover has no cover file; failures here leave a stray file, nothing worse.
    if (!safeFileNames(removed)) return success();
    ::unlink(joinPath(library.root, removed.ID + removed.Ext).c_str());
    ::unlink(joinPath(library.root, removed.ID + ".cover").c_str());
    return success();
}

}  // namespace orvina

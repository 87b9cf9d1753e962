#include "host/library/library_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

void rebuildIds(LibraryFolder& library) {
    library.ids.clear();
    library.ids.reserve(library.tracks.size());
    for (const auto& track : library.tracks) library.ids.insert(track.ID);
}

// Writes `head` and its closing as library.json, where head lists `count`
// tracks and `digest` has been fed head. On success they become the
// library's head; either way `head` is given back without the closing.
Result<void> saveHead(LibraryFolder& library, std::string& head, const Sha256& digest, std::size_t count) {
    std::string_view closing = libraryIndexClosing(count);
    std::string hex = digest.hexWith(closing);
    const std::size_t headSize = head.size();
    head += closing;
    if (hex.empty()) hex = sha256Hex(head);
    auto saved = replaceFileAtomically(joinPath(library.root, indexFileName), head, ".library-");
    head.resize(headSize);
    if (!saved.ok()) return saved;
    library.indexDigest = std::move(hex);
    library.indexHeadBytes = headSize;
    library.indexHeadDigest = digest;
    library.indexHeadTracks = count;
    // Only now: until library.json is in place the journal holds what it lacks.
    library.journal.discard(library.root);
    return success();
}

Result<void> writeIndex(LibraryFolder& library, const std::vector<Track>& list) {
    std::string head = "[";
    appendLibraryIndexRecords(head, list, 0);
    Sha256 digest;
    digest.update(head);
    return saveHead(library, head, digest, list.size());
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
        auto tracks = decodeLibraryIndex(*bytes.value());
        if (!tracks.ok()) return wrapError("read music library", tracks.error());
        library->tracks = std::move(tracks.value());
        library->indexDigest = sha256Hex(*bytes.value());
    }
    rebuildIds(*library);

    auto records = readJournal(root, library->indexDigest);
    if (!records.ok()) return records.error();
    applyJournal(library->tracks, library->ids, withStoredFiles(root, std::move(records.value())));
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
    return library.tracks;
}

TrackFiles libraryTrackFiles(const LibraryFolder& library, const std::function<bool(const std::string& id)>& wanted) {
    std::shared_lock lock(LibraryLock::of(library));
    TrackFiles found;
    found.listed = library.tracks.size();
    for (const auto& track : library.tracks)
        if (wanted(track.ID)) found.files.push_back({track.ID, track.Ext});
    return found;
}

TrackIds libraryTrackIds(const LibraryFolder& library, std::size_t offset, std::size_t limit) {
    std::shared_lock lock(LibraryLock::of(library));
    TrackIds page;
    page.listed = library.tracks.size();
    std::size_t first = std::min(offset, page.listed);
    std::size_t last = first + std::min(limit, page.listed - first);
    page.ids.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) page.ids.push_back(library.tracks[i].ID);
    return page;
}

namespace {

std::string encodeTracksJson(const std::vector<Track>& tracks) {
    std::string out;
    out.reserve(tracks.size() * 200 + 2);
    out += '[';
    for (const auto& track : tracks) {
        if (out.size() > 1) out += ',';
        char separator = '{';
        for (const auto& [key, field] : trackFields(track)) {
            out += separator;
            separator = ',';
            out += '"';
            out += key;
            out += "\":";
            appendJsonString(out, *field);
        }
        out += '}';
    }
    out += ']';
    return out;
}

// Every change of the memory list goes through here, so that the kept
// answer never outlives the list it was encoded from.
void forgetTracksJson(const LibraryFolder& library) {
    std::lock_guard kept(library.answerMu);
    library.tracksJson.reset();
}

}  // namespace

std::string libraryTracksJson(const LibraryFolder& library) {
    std::shared_lock lock(LibraryLock::of(library));
    std::lock_guard kept(library.answerMu);
    if (!library.tracksJson) library.tracksJson = std::make_shared<const std::string>(encodeTracksJson(library.tracks));
    return *library.tracksJson;
}

void prepareIndexHead(LibraryFolder& library) {
    std::string head = "[";
    std::size_t count = 0;
    std::string fileDigest;
    {
        std::shared_lock lock(LibraryLock::of(library));
        if (library.indexHeadTracks != std::string::npos || library.indexDigest.empty()) return;
        count = library.tracks.size();
        appendLibraryIndexRecords(head, library.tracks, 0);
        fileDigest = library.indexDigest;
    }
    // Encoded without the writer lock, so that the page's calls go on; the
    // file is this encoding exactly when their digests are equal.
    Sha256 digest;
    digest.update(head);
    if (digest.hexWith(libraryIndexClosing(count)) != fileDigest) return;
    std::unique_lock lock(LibraryLock::of(library));
    // A removal since rewrites the index and changes its digest; adds alone
    // leave the first `count` tracks as they were.
    if (library.indexDigest != fileDigest || library.indexHeadTracks != std::string::npos ||
        library.tracks.size() < count)
        return;
    library.indexHeadBytes = head.size();
    library.indexHeadDigest = std::move(digest);
    library.indexHeadTracks = count;
}

int findTrack(const LibraryFolder& library, const std::string& id) {
    std::shared_lock lock(LibraryLock::of(library));
    return positionOf(library.tracks, id);
}

std::optional<Track> trackWithId(const LibraryFolder& library, const std::string& id) {
    std::shared_lock lock(LibraryLock::of(library));
    int position = positionOf(library.tracks, id);
    if (position < 0) return std::nullopt;
    return library.tracks[static_cast<std::size_t>(position)];
}

std::string localCoverPath(const LibraryFolder& library, const std::string& id) {
    if (!isSha256Hex(id)) return {};
    {
        std::shared_lock lock(LibraryLock::of(library));
        int position = positionOf(library.tracks, id);
        if (position < 0 || library.tracks[static_cast<std::size_t>(position)].Art.empty()) return {};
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

int LibraryChange::find(const std::string& id) const { return positionOf(library_.tracks, id); }

bool LibraryChange::reserve(const std::string& id) {
    if (listed(id)) return false;
    return library_.reserved.insert(id).second;
}

Result<void> LibraryChange::add(std::vector<Track> added) {
    if (added.empty()) return success();
    bool journaled = false;
    if (library_.journal.acceptsAppends()) {
        std::vector<JournalRecord> records;
        records.reserve(added.size());
        for (const auto& track : added) records.push_back(JournalRecord{JournalRecord::Kind::add, track, {}});
        journaled = library_.journal.append(library_.root, library_.indexDigest, records).ok();
    }
    if (journaled) {
        library_.tracks.insert(library_.tracks.end(), added.begin(), added.end());
    } else {
        // Without a journal to trust, the whole index is written instead.
        std::vector<Track> list = library_.tracks;
        list.insert(list.end(), added.begin(), added.end());
        auto saved = writeIndex(library_, list);
        if (!saved.ok()) return saved;
        library_.tracks = std::move(list);
    }
    forgetTracksJson(library_);
    for (const auto& track : added) {
        library_.ids.insert(track.ID);
        library_.reserved.erase(track.ID);
    }
    if (library_.onChange) library_.onChange(LibraryDelta{std::move(added), {}});
    return success();
}

Result<void> LibraryChange::replace(std::vector<Track> list) {
    auto saved = writeIndex(library_, list);
    if (!saved.ok()) return saved;
    library_.tracks = std::move(list);
    forgetTracksJson(library_);
    rebuildIds(library_);
    return success();
}

Result<void> LibraryChange::edit(const std::function<bool(Track& track)>& edit) {
    std::vector<Track> list = library_.tracks;
    std::vector<Track> edited;
    for (Track& track : list) {
        const std::string id = track.ID;
        const std::string ext = track.Ext;
        if (!edit(track)) continue;
        track.ID = id;
        track.Ext = ext;
        edited.push_back(track);
    }
    if (edited.empty()) return success();
    auto saved = writeIndex(library_, list);
    if (!saved.ok()) return saved;
    library_.tracks = std::move(list);
    forgetTracksJson(library_);
    if (library_.onChange) library_.onChange(LibraryDelta{std::move(edited), {}});
    return success();
}

Result<void> LibraryChange::fold() {
    if (!library_.journal.holdsChanges()) return success();
    const std::size_t known = library_.indexHeadTracks;
    if (known == std::string::npos || known > library_.tracks.size()) return writeIndex(library_, library_.tracks);
    // Only tracks added since the file was written: their records follow its
    // head, read back from the file. A file that is not the one written (its
    // size or digest differ) is written anew from the list.
    auto file = readFileIfExists(joinPath(library_.root, indexFileName), libraryIndexByteLimit);
    const std::size_t headSize = library_.indexHeadBytes;
    if (!file.ok() || !file.value() || file.value()->size() != headSize + libraryIndexClosing(known).size() ||
        sha256Hex(*file.value()) != library_.indexDigest)
        return writeIndex(library_, library_.tracks);
    std::string head = std::move(*file.value());
    head.resize(headSize);
    appendLibraryIndexRecords(head, library_.tracks, known);
    Sha256 digest = library_.indexHeadDigest;
    digest.update(std::string_view(head).substr(headSize));
    return saveHead(library_, head, digest, library_.tracks.size());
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

    // Said in the journal first when one is open: should a crash come after
    // the index is written but before the journal is deleted, and the index
    // be back at the journal's base bytes (the track was added since), the
    // journal's add would otherwise bring the track back.
    bool journaled = library.journal.isOpen() &&
                     library.journal
                         .append(library.root, library.indexDigest,
                                 {JournalRecord{JournalRecord::Kind::remove, {}, removed.ID}})
                         .ok();
    auto saved = change.replace(std::move(remaining));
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

#include "host/import/import_run.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "common/base/text.h"
#include "host/import/import_clone.h"
#include "host/import/import_copy.h"
#include "host/import/import_names.h"
#include "host/import/path_kind.h"
#include "host/tags/decoder_check.h"
#include "host/tags/tag_worker.h"
#include "host/tags/track_tags.h"
#include "host/library/media_types.h"

namespace orvina {
namespace {

constexpr std::uint64_t maxAudioBytes = 786'432'000;  // 750 MiB

std::string lastElement(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where a song came from, kept in its details: a path given relative to the
// working folder (a script run's picks) is made whole, as it would mean
// nothing later.
std::string absolutePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    char folder[4096];
    if (!::getcwd(folder, sizeof folder)) return path;
    return joinPath(folder, path);
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Counts the files below the picks that the import will pass over, ahead
// of it, for "seen": every file but the albums' pictures.
class CountingVisitor : public FolderWalkVisitor {
public:
    CountingVisitor(std::atomic<int>& counted, const std::atomic<bool>& stop) : counted_(counted), stop_(stop) {}
    bool file(int, const std::string& name, const std::string&) override {
        if (pathKind(name) != PathKind::picture) ++counted_;
        return !stop_;
    }
    bool link(const std::string&) override {
        ++counted_;
        return !stop_;
    }
    bool failure(const std::string&, const std::string&) override {
        ++counted_;  // the import counts it as failed, so it is one of the files seen
        return !stop_;
    }

private:
    std::atomic<int>& counted_;
    const std::atomic<bool>& stop_;
};

}  // namespace

void to_json(nlohmann::json& out, const ImportResult& result) {
    out = nlohmann::json::object({{"added", result.Added}, {"duplicate", result.Duplicate}, {"failed", result.Failed}});
}

nlohmann::json importEventPayload(const char* phase, const ImportProgress& progress, const ImportReport& lists) {
    nlohmann::json payload = {
        {"phase", phase},
        {"seen", progress.seen},
        {"done", progress.done},
        {"added", progress.added},
        {"duplicate", progress.duplicate},
        {"failed", progress.failed},
        {"skipped", progress.skipped},
        {"current", progress.current},
        {"cancelled", progress.cancelled},
    };
    if (lists.failures) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& failure : *lists.failures) list.push_back({{"path", failure.path}, {"reason", failure.reason}});
        payload["failures"] = std::move(list);
    }
    if (lists.skips) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& skip : *lists.skips) list.push_back({{"path", skip.path}, {"reason", skip.reason}});
        payload["skips"] = std::move(list);
    }
    if (lists.skipGroups) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& group : *lists.skipGroups)
            list.push_back({{"group", group.group}, {"count", group.count}, {"kinds", group.kinds}});
        payload["skipGroups"] = std::move(list);
    }
    if (lists.notes) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& note : *lists.notes) list.push_back({{"path", note.path}, {"note", note.note}});
        payload["notes"] = std::move(list);
    }
    return payload;
}

nlohmann::json importRefusedPayload(const std::string& message) {
    nlohmann::json payload = importEventPayload("refused", ImportProgress{});
    payload["message"] = message;
    return payload;
}

// A file copied and in place under its final names, waiting for its group.
struct ImportRun::Staged {
    std::string sourcePath;
    Track track;
    std::string audioPath;
    std::string coverPath;  // empty without a cover
    std::uint64_t bytes = 0;
    SongProperties song;
    bool tagsRead = true;  // false when the tag reader died on the file
};

// What became of one audio file: staged, skipped, or neither (a duplicate).
struct ImportRun::Staging {
    std::optional<Staged> staged;
    std::optional<ImportSkip> skip;
};

// A file on its way into the library: its source open, its copy written,
// the copy's digest perhaps still running beside the next file's copy.
struct ImportRun::Copying {
    // In this order, so that the digest is waited for before the copy closes
    // and the source closes last.
    FileDescriptor source;
    FileDescriptor folder;  // the folder it was found in; -1 when picked
    std::optional<AtomicFile> audio;
    std::optional<FileCopier::Copy> copy;
    std::optional<Result<CopyOutcome>> cloned;  // a clone, digested at once
    std::string path;
    std::string extension;
    std::string writtenExtension;
};

// Hands the files of a walked folder to the import.
class ImportRun::Walker : public FolderWalkVisitor {
public:
    explicit Walker(ImportRun& run) : run_(run) {}
    bool file(int folderFd, const std::string& name, const std::string& path) override {
        return run_.visit(folderFd, name, path);
    }
    bool link(const std::string& path) override {
        if (run_.stopped()) return false;
        run_.countSkip(path, "a link, which the import does not follow", "links not followed");
        run_.reportProgress(false);
        return true;
    }
    bool failure(const std::string& path, const std::string& reason) override {
        if (run_.stopped()) return false;
        ++run_.progress_.done;
        run_.countFailure(path, reason);
        run_.reportProgress(false);
        return true;
    }

private:
    ImportRun& run_;
};

ImportRun::ImportRun(LibraryFolder& library, Report report, std::shared_ptr<CancelToken> cancel, ImportTiming timing)
    : library_(library), report_(std::move(report)), cancel_(std::move(cancel)), timing_(timing) {
    lastReport_ = std::chrono::steady_clock::now();
    if (report_) report_(importEventPayload("started", progress_));
}

ImportRun::~ImportRun() { (void)finish(); }

bool ImportRun::stopped() const {
    if (cancel_ && cancel_->cancelled()) return true;
    return false;
}

void ImportRun::importPicked(const std::vector<std::string>& paths) {
    startCounting(paths);
    for (const auto& path : paths) {
        if (stopped()) break;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            // Gone since it was picked, or never there (typed into a dialog).
            ++progress_.done;
            countFailure(path, systemError("open", path, errno).message);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            Walker walker(*this);
            if (!walkFolder(path, walker)) break;
        } else if (!visit(-1, path, path)) {
            break;
        }
    }
    // Each pick's files are settled (claimed, or counted) by its end: an
    // import of handed-over files tells each pick's songs apart.
    finishInHand();
    stopCounting();
}

Result<bool> ImportRun::importFileNow(const std::string& path) {
    auto staging = stage(-1, path, path);
    if (!staging.ok()) return staging.error();
    if (staging.value().skip) return makeError(staging.value().skip->reason);
    if (!staging.value().staged) return false;
    groupBytes_ += staging.value().staged->bytes;
    group_.push_back(std::move(*staging.value().staged));
    auto listed = listGroup(true);
    if (!listed.ok()) return listed.error();
    return true;
}

bool ImportRun::visit(int folderFd, const std::string& name, const std::string& path) {
    if (stopped()) return false;
    switch (pathKind(name)) {
        case PathKind::audio: return importOne(folderFd, name, path);
        case PathKind::picture:
            // In a folder, an album's picture, looked for by the songs beside it; picked alone, not audio.
            if (folderFd >= 0) return true;
            break;
        case PathKind::other: break;
    }
    countSkip(path, "not audio", "not audio");
    reportProgress(false);
    return true;
}

bool ImportRun::importOne(int folderFd, const std::string& name, const std::string& path) {
    if (stopped()) return false;
    progress_.current = lastElement(path);
    progress_.seen = std::max(progress_.seen, progress_.done + (inHand_ ? 2 : 1));
    reportProgress(false);

    // This file is copied while the digest of the one before it may still
    // run; that one is then finished, and this one waits in hand.
    auto copying = beginCopy(folderFd, name, path);
    finishInHand();
    if (!copying.ok()) {
        ++progress_.done;
        countFailure(path, copying.error().message);
    } else {
        inHand_ = std::move(copying.value());
    }
    reportProgress(false);
    return true;
}

void ImportRun::finishInHand() {
    if (!inHand_) return;
    auto staging = completeCopy(*inHand_);
    const std::string path = inHand_->path;
    inHand_.reset();
    if (!staging.ok()) {
        ++progress_.done;
        countFailure(path, staging.error().message);
    } else if (staging.value().skip) {
        const ImportSkip& skip = *staging.value().skip;
        countSkip(skip.path, skip.reason, skip.group);
    } else if (!staging.value().staged) {
        ++progress_.done;
        ++progress_.duplicate;
    } else {
        ++progress_.done;
        if (group_.empty()) groupStart_ = std::chrono::steady_clock::now();
        groupBytes_ += staging.value().staged->bytes;
        group_.push_back(std::move(*staging.value().staged));
        if (takingBack_) takeBackGroup();
    }

    bool due = !group_.empty() && (group_.size() >= timing_.maxGroupFiles || groupBytes_ >= timing_.maxGroupBytes ||
                                   std::chrono::steady_clock::now() - groupStart_ >= timing_.groupInterval);
    if (due) (void)listGroup();
}

Result<ImportRun::Staging> ImportRun::stage(int folderFd, const std::string& name, const std::string& path) {
    auto copying = beginCopy(folderFd, name, path);
    if (!copying.ok()) return copying.error();
    return completeCopy(*copying.value());
}

Result<std::unique_ptr<ImportRun::Copying>> ImportRun::beginCopy(int folderFd, const std::string& name,
                                                                 const std::string& path) {
    std::string_view writtenExtension = pathExtension(path);
    std::string extension = lowerAscii(writtenExtension);
    if (mediaTypeForExtension(extension).empty()) return makeError("unsupported audio type");

    // O_NONBLOCK so that a FIFO fails the checks below instead of waiting for
    // a writer forever with the import lock held; it has no effect on
    // regular files. Files found in a folder are opened without following a
    // link, so that one put in place since the folder was read is refused.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int sourceFd = folderFd < 0 ? ::open(path.c_str(), flags) : ::openat(folderFd, name.c_str(), flags | O_NOFOLLOW);
    if (sourceFd < 0) return systemError("open", path, errno);
    FileDescriptor source(sourceFd);

    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return systemError("stat", path, errno);
    if (!S_ISREG(info.st_mode) || info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > maxAudioBytes)
        return makeError("file must be a regular audio file under 750 MiB");

    auto temp = AtomicFile::create(library_.root, ".import-");
    if (!temp.ok()) return temp.error();

    // One pass copies and digests; one byte past the limit is read so that a
    // file that grew since the check above is caught. The flush to disk
    // waits for the group (see the header). Where the file system can, the
    // copy is a clone that shares the source's blocks.
    auto copying = std::make_unique<Copying>();
    copying->path = path;
    copying->extension = extension;
    copying->writtenExtension = std::string(writtenExtension);
    // The file is finished after the next one has begun, perhaps in another
    // folder: the folder's picture is looked for through a handle of its own.
    if (folderFd >= 0) copying->folder = FileDescriptor(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    auto cloned = cloneAndHash(source.get(), temp.value().fd(), maxAudioBytes + 1);
    if (cloned.ok()) {
        copying->cloned = std::move(cloned);
    } else {
        auto copy = copier_.start(source.get(), temp.value().fd(), maxAudioBytes + 1);
        if (!copy.ok()) return makeError("could not save the audio file");
        copying->copy.emplace(std::move(copy.value()));
    }
    copying->source = std::move(source);
    copying->audio.emplace(std::move(temp.value()));
    return copying;
}

Result<ImportRun::Staging> ImportRun::completeCopy(Copying& copying) {
    const std::string& path = copying.path;
    const std::string& extension = copying.extension;
    const std::string_view writtenExtension = copying.writtenExtension;
    FileDescriptor& source = copying.source;
    AtomicFile& audio = *copying.audio;
    const int folderFd = copying.folder.get();
    Result<CopyOutcome> copied = copying.cloned ? std::move(*copying.cloned) : copying.copy->wait();
    if (!copied.ok() || !audio.finish(Flush::byCaller).ok() || copied.value().bytesCopied == 0 ||
        copied.value().bytesCopied > maxAudioBytes)
        return makeError("could not save the audio file");
    const std::string id = copied.value().digestHex;

    // The claim keeps a concurrent import of the same content from placing
    // (or, on failure, deleting) the same files; it ends when the group is
    // listed or the file given up.
    bool claimed = false;
    {
        LibraryChange change(library_);
        claimed = change.reserve(id);
    }
    if (!claimed) {
        if (resolved_) resolved_(path, id);
        return Staging{};
    }
    Staged staged;
    staged.sourcePath = path;
    staged.track.ID = id;
    // File names on Linux are bytes, not necessarily UTF-8: the title gets
    // U+FFFD for each stray byte, as the index writer and the page bridge
    // would write it, so that the memory list and library.json hold the same text.
    staged.track.Title = validUtf8(titleFromPath(path, writtenExtension));
    staged.track.Ext = extension;
    staged.bytes = copied.value().bytesCopied;

    std::string coverBytes;
    auto refused = takeTags(source.get(), folderFd, path, staged, coverBytes);
    if (!refused.ok() || refused.value()) {
        LibraryChange change(library_);
        change.release(id);
        if (!refused.ok()) return refused.error();
        return Staging{std::nullopt, std::move(refused.value())};
    }

    staged.audioPath = joinPath(library_.root, id + extension);
    auto moved = audio.moveTo(staged.audioPath, Flush::byCaller);
    if (!moved.ok()) {
        LibraryChange change(library_);
        change.release(id);
        return moved.error();
    }

    // Written whole through a temporary file, so that an old file of that name
    // (left behind by a removal whose deletion failed) is replaced with our
    // mode and never written through.
    if (!staged.track.Art.empty()) {
        std::string coverPath = joinPath(library_.root, id + ".cover");
        if (replaceFileAtomically(coverPath, coverBytes, ".import-", Flush::byCaller).ok()) {
            staged.coverPath = std::move(coverPath);
        } else {
            staged.track.Art.clear();
            ::unlink(coverPath.c_str());
        }
        staged.bytes += coverBytes.size();
    }
    if (resolved_) resolved_(path, id);
    return Staging{std::move(staged), std::nullopt};
}

// Tags are optional: a file whose tags cannot be read keeps its file-name
// title. A reader that died on the file is asked once more at once; should
// that fail too, the song is listed under its file name and its details say
// that no tag reader has read it, so that it is read again at the next
// start. A tag reader gone since the import began is another matter: the
// file is refused, not listed without its tags. So is a file that the
// installed GStreamer cannot play (a skip, with the reason). A song whose
// tags carry no usable picture takes its folder's.
Result<std::optional<ImportSkip>> ImportRun::takeTags(int sourceFd, int folderFd, const std::string& path,
                                                     Staged& staged, std::string& coverBytes) {
    TrackTagRead read = readSongTags_ ? readSongTags_(sourceFd) : readTrackTagsRetrying(sourceFd);
    if (read.outcome == TagReadOutcome::nothing) {
        if (auto ready = tagReaderReady(); !ready.ok()) return ready.error();
    } else if (read.outcome == TagReadOutcome::readerFailed) {
        if (auto ready = tagReaderReady(); !ready.ok()) return ready.error();
        staged.tagsRead = false;
    } else {
        TrackTags& tags = read.tags;
        DecoderCheck missing = decoderCheck_ ? decoderCheck_(tags.container, tags.song.codec)
                                             : missingDecoder(tags.container, tags.song.codec);
        if (!missing.reason.empty()) return std::optional<ImportSkip>(ImportSkip{path, missing.reason, missing.group});
        if (!tags.title.empty()) staged.track.Title = std::move(tags.title);
        staged.track.Artist = std::move(tags.artist);
        staged.track.Album = std::move(tags.album);
        staged.track.Art = std::move(tags.coverType);
        coverBytes = std::move(tags.cover);
        staged.song = std::move(tags.song);
        if (!tags.coverRefusal.empty()) addNote(path, "cover left out: " + tags.coverRefusal);
    }
    if (staged.track.Art.empty()) {
        const FolderPicture& picture = folderPictures_.pictureFor(folderFd, path);
        for (const auto& refusal : picture.refusals) addNote(refusal.path, "folder picture left out: " + refusal.reason);
        if (!picture.bytes.empty()) {
            staged.track.Art = picture.type;
            coverBytes = picture.bytes;
        }
    }
    return std::optional<ImportSkip>{};
}

// A group on its way to the library, and how its listing went.
struct ImportRun::Listing {
    std::vector<Staged> group;
    Result<void> outcome;
};

void ImportRun::list(LibraryFolder& library, Listing& listing,
                     const std::function<void(const std::vector<ImportedSong>&)>& listed) {
    std::vector<Staged>& group = listing.group;
    // The files' bytes and names reach the disk before the journal names them.
    auto synced = syncFileSystem(library.root);
    if (!synced.ok()) {
        // Where the file system cannot be flushed at once, each file is.
        synced = success();
        for (const auto& staged : group)
            for (const auto* file : {&staged.audioPath, &staged.coverPath}) {
                if (file->empty() || !synced.ok()) continue;
                FileDescriptor fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC));
                if (fd.get() < 0 || ::fsync(fd.get()) != 0) synced = systemError("fsync", *file, errno);
            }
        if (synced.ok()) synced = syncFolder(library.root);
    }

    std::optional<LibraryChange> change(std::in_place, library);
    Result<void> outcome = synced;
    if (outcome.ok()) {
        std::vector<Track> tracks;
        tracks.reserve(group.size());
        for (const auto& staged : group) tracks.push_back(staged.track);
        outcome = change->add(std::move(tracks));
    }
    if (outcome.ok()) {
        change.reset();  // the listener may read the library
        if (listed) {
            std::vector<ImportedSong> songs;
            songs.reserve(group.size());
            for (auto& staged : group)
                songs.push_back(ImportedSong{staged.track.ID, std::move(staged.song), staged.tagsRead,
                                             absolutePath(staged.sourcePath)});
            listed(songs);
        }
    } else {
        // Nothing of the group is listed: its files go.
        for (const auto& staged : group) {
            ::unlink(staged.audioPath.c_str());
            if (!staged.coverPath.empty()) ::unlink(staged.coverPath.c_str());
            change->release(staged.track.ID);
        }
    }
    listing.outcome = outcome;
}

Result<void> ImportRun::collectListing() {
    if (lister_.joinable()) lister_.join();
    if (!listing_) return success();
    std::unique_ptr<Listing> done = std::move(listing_);
    if (done->outcome.ok()) {
        progress_.added += static_cast<int>(done->group.size());
        return success();
    }
    // Each file of a group that could not be listed counts as failed.
    for (const auto& staged : done->group) countFailure(staged.sourcePath, done->outcome.error().message);
    return done->outcome;
}

void ImportRun::takeBackGroup() {
    // Copied and in place but never named by the journal: the files go, as
    // the clean-up at the next start would otherwise adopt them.
    {
        LibraryChange change(library_);
        for (const auto& staged : group_) {
            ::unlink(staged.audioPath.c_str());
            if (!staged.coverPath.empty()) ::unlink(staged.coverPath.c_str());
            change.release(staged.track.ID);
        }
    }
    for (const auto& staged : group_) countFailure(staged.sourcePath, "the import was cancelled before it was listed");
    group_.clear();
    groupBytes_ = 0;
}

Result<void> ImportRun::listGroup(bool wait) {
    // One group at a time, in order: the one before is listed first.
    const bool wasListing = listing_ != nullptr;
    auto before = collectListing();
    // A cancel that came while the group before was listed keeps that group
    // and nothing after it, as though it had been listed before the next
    // file was copied: the files copied meanwhile are taken back. Files
    // copied before a cancel that came while none was listed stay.
    if (wasListing && stopped()) takingBack_ = true;
    if (takingBack_ && !group_.empty()) takeBackGroup();
    if (group_.empty()) return before;
    listing_ = std::make_unique<Listing>();
    listing_->group = std::move(group_);
    group_.clear();
    groupBytes_ = 0;
    if (!wait) {
        try {
            lister_ = std::thread([this, listing = listing_.get()] { list(library_, *listing, listed_); });
            return before;
        } catch (const std::system_error&) {
            // Without a thread the group is listed here, as it waits.
        }
    }
    list(library_, *listing_, listed_);
    auto listed = collectListing();
    return before.ok() ? listed : before;
}

void ImportRun::countFailure(const std::string& path, const std::string& reason) {
    ++progress_.failed;
    if (failures_.size() < timing_.maxListedFailures) failures_.push_back(ImportFailure{path, reason});
}

// A skipped file counts as seen and done, as a file the import passed over.
void ImportRun::countSkip(const std::string& path, const std::string& reason, const std::string& group) {
    ++progress_.skipped;
    ++progress_.done;
    progress_.seen = std::max(progress_.seen, progress_.done);
    if (skips_.size() < timing_.maxListedSkips) skips_.push_back(ImportSkip{path, reason, group});
    auto found = std::find_if(skipGroups_.begin(), skipGroups_.end(),
                              [&](const ImportSkipGroup& known) { return known.group == group; });
    if (found == skipGroups_.end()) found = skipGroups_.insert(skipGroups_.end(), ImportSkipGroup{group, 0, {}});
    ++found->count;
    std::string kind = lowerAscii(pathExtension(path));
    if (kind.empty()) kind = validUtf8(lastElement(path));
    if (found->kinds.size() < timing_.maxKindsPerSkipGroup &&
        std::find(found->kinds.begin(), found->kinds.end(), kind) == found->kinds.end())
        found->kinds.push_back(std::move(kind));
}

// Each note is told once, however many songs it concerns (a folder's picture).
void ImportRun::addNote(const std::string& path, const std::string& note) {
    if (notes_.size() >= timing_.maxListedSkips) return;
    for (const auto& known : notes_)
        if (known.path == path && known.note == note) return;
    notes_.push_back(ImportNote{path, note});
}

void ImportRun::reportProgress(bool force) {
    if (!report_) return;
    auto now = std::chrono::steady_clock::now();
    if (!force && now - lastReport_ < timing_.progressInterval) return;
    lastReport_ = now;
    progress_.seen = std::max({progress_.seen, counted_.load(), progress_.done});
    report_(importEventPayload("progress", progress_));
}

void ImportRun::startCounting(const std::vector<std::string>& paths) {
    stopCounting();
    stopCounting_ = false;
    counted_ = progress_.seen;
    std::vector<std::string> folders;
    for (const auto& path : paths) {
        if (isFolder(path))
            folders.push_back(path);
        else
            ++counted_;
    }
    if (folders.empty()) return;
    counter_ = std::thread([this, folders = std::move(folders)] {
        CountingVisitor visitor(counted_, stopCounting_);
        for (const auto& folder : folders)
            if (!walkFolder(folder, visitor)) return;
    });
}

void ImportRun::stopCounting() {
    stopCounting_ = true;
    if (counter_.joinable()) counter_.join();
}

ImportResult ImportRun::finish() {
    if (!finished_) {
        finished_ = true;
        stopCounting();
        finishInHand();
        (void)listGroup(true);
        {
            // Folded now so that library.json, which other programs may read,
            // holds the whole import. Should it fail, the journal still does.
            LibraryChange change(library_);
            (void)change.fold();
        }
        progress_.cancelled = stopped();
        progress_.current.clear();
        progress_.seen = std::max(progress_.seen, progress_.done);
        if (!progress_.cancelled) progress_.seen = progress_.done;
        if (report_) report_(importEventPayload("finished", progress_, {&failures_, &skips_, &skipGroups_, &notes_}));
    }
    return ImportResult{progress_.added, progress_.duplicate, progress_.failed};
}

}  // namespace orvina

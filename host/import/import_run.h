// One import into a library: the picked files and folders, each file copied
// under the digest of its bytes with its tags and cover, then listed in
// groups.
//
// Durability costs one flush of the file system and one of the journal per
// group, not per file: a file is copied and renamed to its final name without
// a flush; every ~200 ms (or sooner, for many or large files) the group is
// flushed with syncFileSystem, then appended to the library's journal and
// flushed again, and only then listed, told to the page and counted as
// added. A crash before that leaves files named by their digest that no
// index lists; the next start adopts them (recovery.h), after checking that
// their bytes match their name. A group's flushes and listing run on a
// thread of their own while the next group is copied, one group at a time
// and in order, so that the disk is not left idle while it flushes.
//
// While it runs the import reports "orvina:import" payloads: "started" at
// once, "progress" at most every 100 ms, "finished" at the end with the
// failures and their reasons, the files skipped (not audio, a link, no
// decoder for them) with theirs, and what it left out of songs it added (a
// cover too large). "seen" counts every file the import passes over, skipped
// ones included, from a count that runs ahead of the import in folders, so
// that the page can show how much is left. The pictures beside the songs are
// not counted: they are the albums' pictures.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/cancel_token.h"
#include "common/base/result.h"
#include "host/import/folder_picture.h"
#include "host/import/folder_walk.h"
#include "host/import/import_copy.h"
#include "host/library/library_folder.h"
#include "host/tags/decoder_check.h"
#include "host/tags/tag_reader.h"
#include "host/tags/track_tags.h"

namespace orvina {

struct ImportResult {
    int Added = 0;      // "added"
    int Duplicate = 0;  // "duplicate"
    int Failed = 0;     // "failed"
};
void to_json(nlohmann::json& out, const ImportResult& result);

struct ImportFailure {
    std::string path;
    std::string reason;
};

// A file the import passed over: `reason` for the list of files, `group`
// for the one line that sums them up ("not audio", "no decoder installed").
struct ImportSkip {
    std::string path;
    std::string reason;
    std::string group;
};

// The skipped files of one group, with the kinds of file among them: their
// extensions in lower case (".txt"), or the names of those without one, the
// first few only.
struct ImportSkipGroup {
    std::string group;
    int count = 0;
    std::vector<std::string> kinds;
};

// Something the import left out of a song it added ("cover left out: …").
struct ImportNote {
    std::string path;
    std::string note;
};

// What the finished payload lists beside the counts.
struct ImportReport {
    const std::vector<ImportFailure>* failures = nullptr;
    const std::vector<ImportSkip>* skips = nullptr;
    const std::vector<ImportSkipGroup>* skipGroups = nullptr;
    const std::vector<ImportNote>* notes = nullptr;
};

struct ImportProgress {
    int seen = 0;  // audio files found so far, or picked
    int done = 0;  // files handled: added, duplicate, failed, or waiting for their group to be listed
    int added = 0;
    int duplicate = 0;
    int failed = 0;
    int skipped = 0;
    std::string current;  // the name of the file being imported
    bool cancelled = false;
};

struct ImportTiming {
    std::chrono::milliseconds groupInterval{200};  // a group is listed at the latest this long after it began
    std::size_t maxGroupFiles = 1000;
    std::uint64_t maxGroupBytes = 64ull << 20;
    std::chrono::milliseconds progressInterval{100};
    std::size_t maxListedFailures = 1000;  // the finished event names at most this many; "failed" counts all
    std::size_t maxListedSkips = 1000;     // and as many skipped files and notes
    std::size_t maxKindsPerSkipGroup = 6;
};

// The "orvina:import" payloads; the lists only for "finished".
nlohmann::json importEventPayload(const char* phase, const ImportProgress& progress, const ImportReport& lists = {});
nlohmann::json importRefusedPayload(const std::string& message);

class ImportRun {
public:
    using Report = std::function<void(const nlohmann::json& payload)>;

    // Sends "started" at once when `report` is set. `cancel`, when given,
    // stops the import after the file in hand; what was imported stays. A
    // cancel that comes while a group is listed (in the background) keeps
    // that group but not the files copied meanwhile, which are taken back
    // and count as failed, with the cancel as their reason.
    explicit ImportRun(LibraryFolder& library, Report report = {}, std::shared_ptr<CancelToken> cancel = {},
                       ImportTiming timing = {});
    // Finishes the import when finish() was not called.
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // Paths the listener picked or dropped, in order: a folder is walked for
    // audio files, anything else is imported as one file. Every file of the
    // pick is claimed (or counted) by the return; its group may still wait
    // to be listed.
    void importPicked(const std::vector<std::string>& paths);

    // One file, listed at once: true when added, false when the library holds
    // its content already, or the reason it could not be imported.
    Result<bool> importFileNow(const std::string& path);

    // Lists what is waiting, folds the journal into library.json and sends
    // "finished". Later calls give the same counts.
    ImportResult finish();

    // Told of each group once it is listed, after the library's own change.
    void onListed(std::function<void(const std::vector<ImportedSong>&)> listed) { listed_ = std::move(listed); }
    // Told, in import order, of the id of each file as soon as its content
    // is known to be the library's: copied in, or there already.
    void onResolved(std::function<void(const std::string& path, const std::string& id)> resolved) {
        resolved_ = std::move(resolved);
    }
    // Counts a file the import could not take, with the reason (the finished event lists it).
    void fail(const std::string& path, const std::string& reason) {
        ++progress_.done;
        countFailure(path, reason);
    }

    // For tests: how a file's tags are read (readTrackTagsRetrying, through
    // the process's tag reader, unless set) and whether GStreamer can play
    // it (missingDecoder unless set).
    void readTagsWith(std::function<TrackTagRead(int fd)> read) { readSongTags_ = std::move(read); }
    void checkDecodersWith(std::function<DecoderCheck(std::string_view container, std::string_view codec)> check) {
        decoderCheck_ = std::move(check);
    }

    const ImportProgress& progress() const { return progress_; }
    const std::vector<ImportFailure>& failures() const { return failures_; }
    const std::vector<ImportSkip>& skips() const { return skips_; }
    const std::vector<ImportSkipGroup>& skipGroups() const { return skipGroups_; }
    const std::vector<ImportNote>& notes() const { return notes_; }

private:
    struct Staged;
    struct Staging;
    class Walker;

    bool stopped() const;
    // A file found in a folder (folderFd, name) or picked (folderFd -1),
    // routed by its kind (path_kind.h).
    bool visit(int folderFd, const std::string& name, const std::string& path);
    // One audio file, found in a folder (folderFd, name) or picked (folderFd -1).
    bool importOne(int folderFd, const std::string& name, const std::string& path);
    void countSkip(const std::string& path, const std::string& reason, const std::string& group);
    void addNote(const std::string& path, const std::string& note);
    Result<Staging> stage(int folderFd, const std::string& name, const std::string& path);
    // stage() in two halves: the copy begun (its digest may run on), then
    // finished with the digest, the claim, the tags and the final names.
    struct Copying;
    Result<std::unique_ptr<Copying>> beginCopy(int folderFd, const std::string& name, const std::string& path);
    Result<Staging> completeCopy(Copying& copying);
    // Fills `staged` from the file's tags (and its folder's picture); the skip
    // when the file cannot be played here.
    Result<std::optional<ImportSkip>> takeTags(int sourceFd, int folderFd, const std::string& path, Staged& staged,
                                               std::string& coverBytes);
    // Finishes the file in hand and puts it in the group.
    void finishInHand();
    // Hands the waiting group to the listing thread, after the one before
    // it has been listed; `wait` waits for it too.
    Result<void> listGroup(bool wait = false);
    // Waits for the group being listed and counts its outcome.
    Result<void> collectListing();
    // Deletes the files of the waiting group and forgets it.
    void takeBackGroup();
    // The listing itself: flushes, the journal, the library's change.
    struct Listing;
    static void list(LibraryFolder& library, Listing& listing,
                     const std::function<void(const std::vector<ImportedSong>&)>& listed);
    void countFailure(const std::string& path, const std::string& reason);
    void reportProgress(bool force);
    void startCounting(const std::vector<std::string>& paths);
    void stopCounting();

    LibraryFolder& library_;
    Report report_;
    std::function<void(const std::vector<ImportedSong>&)> listed_;
    std::function<void(const std::string&, const std::string&)> resolved_;
    std::function<TrackTagRead(int fd)> readSongTags_;
    std::function<DecoderCheck(std::string_view, std::string_view)> decoderCheck_;
    FolderPictures folderPictures_;
    std::shared_ptr<CancelToken> cancel_;
    ImportTiming timing_;
    ImportProgress progress_;
    std::vector<ImportFailure> failures_;
    std::vector<ImportSkip> skips_;
    std::vector<ImportSkipGroup> skipGroups_;
    std::vector<ImportNote> notes_;
    std::vector<Staged> group_;
    std::uint64_t groupBytes_ = 0;
    std::chrono::steady_clock::time_point groupStart_;
    std::chrono::steady_clock::time_point lastReport_;
    bool finished_ = false;

    // Copies and digests the files, with a thread of its own for large ones.
    FileCopier copier_;
    // The file whose copy's digest may still run while the next is copied;
    // declared after the copier, so that it goes first.
    std::unique_ptr<Copying> inHand_;
    // The group being listed on `lister_`, if any.
    std::unique_ptr<Listing> listing_;
    std::thread lister_;
    // After a cancel that came while a group was listed: nothing more is listed.
    bool takingBack_ = false;

    // The count that runs ahead in folders.
    std::thread counter_;
    std::atomic<int> counted_{0};
    std::atomic<bool> stopCounting_{false};
};

}  // namespace orvina

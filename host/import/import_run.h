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
// failures and their reasons. "seen" comes from a count that runs ahead of
// the import in folders, so that the page can show how much is left.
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
#include "host/import/folder_walk.h"
#include "host/import/import_copy.h"
#include "host/library/library_folder.h"
#include "host/tags/tag_reader.h"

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

struct ImportProgress {
    int seen = 0;  // audio files found so far, or picked
    int done = 0;  // files handled: added, duplicate, failed, or waiting for their group to be listed
    int added = 0;
    int duplicate = 0;
    int failed = 0;
    std::string current;  // the name of the file being imported
    bool cancelled = false;
};

struct ImportTiming {
    std::chrono::milliseconds groupInterval{200};  // a group is listed at the latest this long after it began
    std::size_t maxGroupFiles = 1000;
    std::uint64_t maxGroupBytes = 64ull << 20;
    std::chrono::milliseconds progressInterval{100};
    std::size_t maxListedFailures = 1000;  // the finished event names at most this many; "failed" counts all
};

// The "orvina:import" payloads. `failures` only for "finished".
nlohmann::json importEventPayload(const char* phase, const ImportProgress& progress,
                                  const std::vector<ImportFailure>* failures = nullptr);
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
    // audio files, anything else is imported as one file.
    void importPicked(const std::vector<std::string>& paths);

    // One file, listed at once: true when added, false when the library holds
    // its content already, or the reason it could not be imported.
    Result<bool> importFileNow(const std::string& path);

    // Lists what is waiting, folds the journal into library.json and sends
    // "finished". Later calls give the same counts.
    ImportResult finish();

    // Told of each group once it is listed, after the library's own change.
    void onListed(std::function<void(const std::vector<ImportedSong>&)> listed) { listed_ = std::move(listed); }

    const ImportProgress& progress() const { return progress_; }
    const std::vector<ImportFailure>& failures() const { return failures_; }

private:
    struct Staged;
    class Walker;

    bool stopped() const;
    // One audio file, found in a folder (folderFd, name) or picked (folderFd -1).
    bool importOne(int folderFd, const std::string& name, const std::string& path);
    Result<std::optional<Staged>> stage(int folderFd, const std::string& name, const std::string& path);
    // stage() in two halves: the copy begun (its digest may run on), then
    // finished with the digest, the claim, the tags and the final names.
    struct Copying;
    Result<std::unique_ptr<Copying>> beginCopy(int folderFd, const std::string& name, const std::string& path);
    Result<std::optional<Staged>> completeCopy(Copying& copying);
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
    std::shared_ptr<CancelToken> cancel_;
    ImportTiming timing_;
    ImportProgress progress_;
    std::vector<ImportFailure> failures_;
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

/*
 * Brings the library in line with the music folders. syncFolders walks each folder, compares its
 * files with the size and time recorded in ImportState, and gathers the files to import and the
 * song ids that lost a file. Only after all folders are walked does it import and then, if asked,
 * remove songs, so a file moved between folders can keep its song. importMu is held for those last
 * two steps, not for the walk.
 */
#include "host/music_folders/folder_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "host/import/folder_walk.h"

namespace orvina {
namespace {

std::int64_t modifiedNs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

std::int64_t nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Found {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
};

// Lists the audio files below a folder with their size and time.
class Lister : public FolderWalkVisitor {
public:
    std::vector<Found> files;
    bool unreadableTop = false;
    std::string top;

    bool file(int folderFd, const std::string& name, const std::string& path) override {
        struct stat info {};
        // A symbolic link is not followed, so it is not a regular file and is left out, as is a
        // file that vanished since it was listed.
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            files.push_back(Found{path, static_cast<std::uint64_t>(info.st_size), modifiedNs(info)});
        return true;
    }
    bool failure(const std::string& path, const std::string&) override {
        if (path == top) unreadableTop = true;
        return true;
    }
};

}  // namespace

SyncOutcome syncFolders(LibraryFolder& library, ImportState& state, const std::vector<std::string>& folders,
                        const SyncOptions& options, ImportControl* control, std::mutex& importMu) {
    SyncOutcome outcome;
    // A file modified after this moment is left for a later sync. With a settle time of 5 s, one
    // changed 3 s ago waits and its folder is reported as unsettled.
    const std::int64_t freshSince = nowNs() - std::chrono::nanoseconds(options.settle).count();
    std::vector<Found> toImport;
    std::unordered_map<std::string, std::string> replacedIds;  // path → the song it was before it changed
    std::vector<std::string> goneIds;

    for (const auto& folder : folders) {
        Lister lister;
        lister.top = folder;
        walkFolder(folder, lister);
        if (lister.unreadableTop) {
            // Gone or unreadable as a whole (a drive unplugged): nothing of it is forgotten.
            outcome.unreadable.push_back(folder);
            continue;
        }
        std::unordered_set<std::string> seen;
        bool unsettled = false;
        for (auto& found : lister.files) {
            // Noted before any test, so that an unsettled file does not count as gone below.
            seen.insert(found.path);
            const SourceFile* known = state.find(found.path);
            if (known && known->size == found.size && known->modifiedNs == found.modifiedNs) continue;
            if (found.modifiedNs > freshSince) {
                unsettled = true;
                continue;
            }
            if (known) replacedIds[found.path] = known->id;
            toImport.push_back(std::move(found));
        }
        if (unsettled) outcome.unsettled.push_back(folder);
        for (const auto& source : state.sourcesWithin(folder)) {
            if (seen.count(source)) continue;
            // The id must be read before erase drops the record. The record goes even when songs
            // are kept, and goneIds lasts for this call only.
            goneIds.push_back(state.find(source)->id);
            state.erase(source);
            outcome.stateChanged = true;
        }
    }

    if (toImport.empty() && !(options.removeDeleted && !goneIds.empty())) return outcome;
    std::lock_guard importLock(importMu);
    if (!toImport.empty()) {
        ImportRun::Report report;
        std::shared_ptr<CancelToken> cancel;
        if (control) {
            report = control->report;
            cancel = control->begin();
        }
        std::unordered_map<std::string, std::string> resolved;
        {
            // The run is destroyed at the end of this block, before control->end(); resolved is
            // declared outside it because the callback writes to it by reference.
            ImportRun run(library, report, cancel);
            if (control && control->listed) run.onListed(control->listed);
            run.onResolved([&resolved](const std::string& path, const std::string& id) { resolved[path] = id; });
            std::vector<std::string> paths;
            paths.reserve(toImport.size());
            for (const auto& found : toImport) paths.push_back(found.path);
            run.importPicked(paths);
            outcome.imported = run.finish();
        }
        if (control) control->end();
        for (const auto& found : toImport) {
            auto id = resolved.find(found.path);
            if (id == resolved.end()) continue;  // not imported: looked at again next time
            // Size and time are those from the walk, so a file changed during the import differs
            // from its record and is picked up again next time.
            state.put(found.path, SourceFile{found.size, found.modifiedNs, id->second});
            outcome.stateChanged = true;
            if (auto old = replacedIds.find(found.path); old != replacedIds.end() && old->second != id->second)
                goneIds.push_back(old->second);
        }
    }

    // Files gone, and the songs of files that changed, are removed only when asked for.
    if (options.removeDeleted && !goneIds.empty()) {
        // Looked up after the new records are in: when a.mp3 was renamed b.mp3 and resolved to the
        // same id, that id is still used and its song stays.
        std::unordered_set<std::string> stillUsed;
        for (const auto& id : goneIds)
            if (state.usesId(id)) stillUsed.insert(id);
        std::unordered_set<std::string> removed;
        for (const auto& id : goneIds) {
            // goneIds can name a song twice, as when two files of it were deleted; insert lets
            // only the first through.
            if (stillUsed.count(id) || !removed.insert(id).second || findTrack(library, id) < 0) continue;
            if (removeTrack(library, id).ok()) ++outcome.removed;
        }
    }
    return outcome;
}

}  // namespace orvina

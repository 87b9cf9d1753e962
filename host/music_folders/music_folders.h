// The music folders kept in sync with the library. One thread of its own
// looks at every music folder a moment after start (so that a restart finds
// what changed while Orvina was closed, reading only files whose size or
// time changed), then follows their changes through file-system
// notifications, importing what is new or changed as any import runs (one
// at a time with the others, under the same lock, with its progress and
// notices). A folder that cannot be watched is looked at again at start and
// on request; one that is gone is reported missing and its songs stay.
//
// The page hears "orvina:folders" payloads: {"folders": …} (as describe()
// gives them) whenever a folder's state changes, and {"removed": n} after
// songs went because their files were deleted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "host/import/import.h"
#include "host/library/library_folder.h"
#include "host/music_folders/folder_settings.h"
#include "host/music_folders/folder_sync.h"
#include "host/music_folders/folder_watch.h"
#include "host/music_folders/import_state.h"

namespace orvina {

struct MusicFolderOptions {
    std::chrono::milliseconds startDelay{2000};  // the first look waits for the start-up to settle
    FolderWatchTiming watchTiming;
    std::chrono::milliseconds settle{1000};      // see SyncOptions
    // The desktop's music folder, offered first; desktopMusicFolder() when unset.
    std::function<std::string()> suggested;
};

class MusicFolders {
public:
    using Emit = std::function<void(const nlohmann::json& payload)>;

    // Reads the settings and the last import state kept in the library
    // folder; nothing runs until start().
    MusicFolders(LibraryFolder& library, std::mutex& importMu, ImportControl& imports, Emit emit,
                 MusicFolderOptions options = {});
    ~MusicFolders();  // stops the thread after the import in hand
    MusicFolders(const MusicFolders&) = delete;
    MusicFolders& operator=(const MusicFolders&) = delete;

    void start();

    // {"folders": [{"path", "state"}], "removeDeleted", "suggested",
    // "revision"} (which grows with each change, so that an answer older
    // than an event can be told); a
    // folder's state is "watching", "rescan" (cannot be watched: looked at
    // at start and on request), "missing" or "waiting" (before the first look).
    nlohmann::json describe();

    Result<nlohmann::json> add(const std::string& folder);
    Result<nlohmann::json> remove(const std::string& folder);
    Result<nlohmann::json> setRemoveDeleted(bool remove);
    // Looks at every music folder now, waiting until it is done: the counts of what it imported.
    Result<ImportResult> rescan();

    // Blocks until the thread has nothing to do; for tests. False when `limit` passed first.
    bool waitUntilIdle(std::chrono::milliseconds limit);

private:
    enum class FolderState { waiting, watching, rescan, missing };
    struct Job {
        enum class Kind { lookEverywhere, add, remove } kind = Kind::lookEverywhere;
        std::string folder;  // of add and remove
        std::shared_ptr<std::promise<ImportResult>> done;
    };
    void perform(const Job& job);
    void run();
    ImportResult sync(std::vector<std::string> folders);
    void watchFolder(const std::string& folder);
    void setState(const std::string& folder, FolderState state);
    nlohmann::json describeLocked() const;
    void queue(Job job);

    LibraryFolder& library_;
    std::mutex& importMu_;
    ImportControl& imports_;
    Emit emit_;
    MusicFolderOptions options_;
    const std::string settingsPath_;
    const std::string statePath_;
    FolderWatch watch_;
    ImportState importState_;  // the thread's alone

    mutable std::mutex mu_;  // guards what follows
    MusicFolderSettings settings_;
    std::vector<std::pair<std::string, FolderState>> states_;
    std::int64_t revision_ = 0;
    std::deque<Job> jobs_;
    std::vector<std::string> unsettled_;  // folders to look at again once their files have settled
    bool stopping_ = false;
    bool started_ = false;
    bool busy_ = false;
    std::condition_variable idle_;
    std::thread thread_;
};

}  // namespace orvina

/*
 * Keeps the library in step with the music folders on one worker thread: run() takes queued jobs
 * first and otherwise waits in watch_ for changed folders, which sync() then looks at and imports.
 * add() and remove(), which may come from other threads, save and change the settings under mu_,
 * then queue a job and wake the worker. settings_, states_, jobs_ and unsettled_ are shared under
 * mu_; importState_ and watch_, apart from its wake(), have no lock and are left to the worker
 * once the constructor is done. start() has to come before rescan().
 */
#include "host/music_folders/music_folders.h"

#include <sys/stat.h>

#include <algorithm>

#include "common/base/file_util.h"
#include "host/tags/tag_worker.h"

namespace orvina {
namespace {

constexpr auto idleWait = std::chrono::hours(1);

// The order must match the values of FolderState, which index this table without a check.
const char* stateName(int state) {
    static const char* const names[] = {"waiting", "watching", "rescan", "missing"};
    return names[state];
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool within(const std::string& inner, const std::string& outer) {
    return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/');
}

}  // namespace

MusicFolders::MusicFolders(LibraryFolder& library, std::mutex& importMu, ImportControl& imports, Emit emit,
                           MusicFolderOptions options)
    : library_(library),
      importMu_(importMu),
      imports_(imports),
      emit_(std::move(emit)),
      options_(std::move(options)),
      settingsPath_(joinPath(library.root, musicFoldersFileName)),
      statePath_(joinPath(library.root, importStateFileName)),
      watch_(options_.watchTiming) {
    if (!options_.suggested) options_.suggested = desktopMusicFolder;
    settings_ = readMusicFolderSettings(settingsPath_);
    importState_ = ImportState::read(statePath_);
    // states_ holds the same folders as settings_.folders; add() and remove() change both under
    // one lock.
    for (const auto& folder : settings_.folders) states_.emplace_back(folder, FolderState::waiting);
}

MusicFolders::~MusicFolders() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    // Without this the worker could sit in wait() for up to idleWait before it saw stopping_.
    watch_.wake();
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mu_);
    // A job still queued is answered with an empty result, since a promise destroyed unanswered
    // makes get() throw.
    for (auto& job : jobs_)
        if (job.done) job.done->set_value(ImportResult{});
}

void MusicFolders::start() {
    std::lock_guard lock(mu_);
    // Assigning to a thread that is still joinable would end the program.
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

nlohmann::json MusicFolders::describeLocked() const {
    nlohmann::json folders = nlohmann::json::array();
    for (const auto& [path, state] : states_)
        folders.push_back({{"path", path}, {"state", stateName(static_cast<int>(state))}});
    return {{"folders", std::move(folders)}, {"removeDeleted", settings_.removeDeleted}, {"revision", revision_}};
}

nlohmann::json MusicFolders::describe() {
    nlohmann::json described;
    {
        std::lock_guard lock(mu_);
        described = describeLocked();
    }
    // Asked outside the lock: it reads the desktop's settings file.
    described["suggested"] = options_.suggested();
    return described;
}

// Tells of a real change only: the same state again, or a folder removed meanwhile, leaves
// revision_ as it is. The description is made under the lock but sent after it, so emit_ may call
// describe() without blocking on mu_.
void MusicFolders::setState(const std::string& folder, FolderState state) {
    nlohmann::json described;
    {
        std::lock_guard lock(mu_);
        auto found = std::find_if(states_.begin(), states_.end(), [&](const auto& entry) { return entry.first == folder; });
        if (found == states_.end() || found->second == state) return;
        found->second = state;
        ++revision_;
        described = describeLocked();
    }
    if (emit_) emit_(described);
}

void MusicFolders::queue(Job job) {
    {
        std::lock_guard lock(mu_);
        jobs_.push_back(std::move(job));
    }
    watch_.wake();
}

Result<nlohmann::json> MusicFolders::add(const std::string& folder) {
    std::string path;
    {
        std::lock_guard lock(mu_);
        auto checked = checkNewMusicFolder(settings_, folder, library_.root);
        if (!checked.ok()) return checked.error();
        path = checked.value();
        // The changed copy is saved before it replaces settings_, so a failed save leaves
        // settings, states and revision as they were. The check above is under the same lock, so
        // two calls can't both add one folder.
        MusicFolderSettings next = settings_;
        next.folders.push_back(path);
        if (auto saved = saveMusicFolderSettings(settingsPath_, next); !saved.ok())
            return wrapError("add music folder", saved.error());
        settings_ = std::move(next);
        states_.emplace_back(path, FolderState::waiting);
        ++revision_;
    }
    queue(Job{Job::Kind::add, path, nullptr});
    return describe();
}

Result<nlohmann::json> MusicFolders::remove(const std::string& folder) {
    {
        std::lock_guard lock(mu_);
        MusicFolderSettings next = settings_;
        std::erase(next.folders, folder);
        if (next.folders.size() == settings_.folders.size()) return describeLocked();
        if (auto saved = saveMusicFolderSettings(settingsPath_, next); !saved.ok())
            return wrapError("remove music folder", saved.error());
        settings_ = std::move(next);
        std::erase_if(states_, [&](const auto& entry) { return entry.first == folder; });
        ++revision_;
    }
    queue(Job{Job::Kind::remove, folder, nullptr});
    return describe();
}

// Queues no job, as sync() reads the setting anew each time it runs.
Result<nlohmann::json> MusicFolders::setRemoveDeleted(bool remove) {
    {
        std::lock_guard lock(mu_);
        MusicFolderSettings next = settings_;
        next.removeDeleted = remove;
        if (auto saved = saveMusicFolderSettings(settingsPath_, next); !saved.ok())
            return wrapError("music folders", saved.error());
        settings_ = std::move(next);
        ++revision_;
    }
    return describe();
}

// Blocks until the worker has done the job. It must not be called from emit_ when that runs on the
// worker, as the worker would then wait for itself.
Result<ImportResult> MusicFolders::rescan() {
    auto done = std::make_shared<std::promise<ImportResult>>();
    auto answer = done->get_future();
    {
        std::lock_guard lock(mu_);
        // Without a worker nobody would answer, and get() would never return.
        if (!started_) return makeError("music folders: not started yet");
    }
    queue(Job{Job::Kind::lookEverywhere, {}, done});
    return answer.get();
}

// False when the limit passes first. Files too fresh to import don't count as work: it can give
// true while unsettled_ still holds folders.
bool MusicFolders::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, limit, [&] { return jobs_.empty() && !busy_; });
}

void MusicFolders::watchFolder(const std::string& folder) {
    if (!isFolder(folder)) {
        setState(folder, FolderState::missing);
        return;
    }
    // Drops the watches left from an earlier, perhaps partial, try. Those that a failed watch()
    // did set stay and report events even in the rescan state.
    watch_.unwatch(folder);
    setState(folder, watch_.watch(folder) ? FolderState::watching : FolderState::rescan);
}

ImportResult MusicFolders::sync(std::vector<std::string> folders) {
    SyncOptions options;
    options.settle = options_.settle;
    std::vector<std::string> roots;
    {
        // Copied so that mu_ is free during the import, which can be long; add() and describe()
        // needn't wait for it.
        std::lock_guard lock(mu_);
        options.removeDeleted = settings_.removeDeleted;
        roots = settings_.folders;
    }
    // Only what lies in a music folder (one removed meanwhile is left alone).
    std::erase_if(folders, [&](const std::string& folder) {
        return std::none_of(roots.begin(), roots.end(), [&](const std::string& root) { return within(folder, root); });
    });
    if (folders.empty()) return {};
    // Without a tag reader nothing is imported; the next look tries again.
    if (auto ready = imports_.tagReaderReady ? imports_.tagReaderReady() : tagReaderReady(); !ready.ok()) return {};
    SyncOutcome outcome = syncFolders(library_, importState_, folders, options, &imports_, importMu_);
    if (outcome.stateChanged) (void)importState_.save(statePath_);
    for (const auto& folder : outcome.unreadable)
        if (std::find(roots.begin(), roots.end(), folder) != roots.end()) setState(folder, FolderState::missing);
    {
        std::lock_guard lock(mu_);
        for (auto& folder : outcome.unsettled)
            if (std::find(unsettled_.begin(), unsettled_.end(), folder) == unsettled_.end())
                unsettled_.push_back(std::move(folder));
    }
    if (outcome.removed > 0 && emit_) emit_({{"removed", outcome.removed}});
    return outcome.imported;
}

void MusicFolders::perform(const Job& job) {
    ImportResult result;
    switch (job.kind) {
        case Job::Kind::lookEverywhere: {
            std::vector<std::string> roots;
            {
                std::lock_guard lock(mu_);
                roots = settings_.folders;
            }
            // A folder that was missing, or could not be watched, may be back.
            for (const auto& root : roots) {
                FolderState state = FolderState::waiting;
                {
                    std::lock_guard lock(mu_);
                    for (const auto& [path, known] : states_)
                        if (path == root) state = known;
                }
                if (state != FolderState::watching) watchFolder(root);
            }
            result = sync(roots);
            break;
        }
        case Job::Kind::add:
            // Watched before the look, so a file that arrives during the look is reported as an
            // event and not missed.
            watchFolder(job.folder);
            result = sync({job.folder});
            break;
        case Job::Kind::remove:
            watch_.unwatch(job.folder);
            // Its songs stay; what was known of its files goes.
            for (const auto& source : importState_.sourcesWithin(job.folder)) importState_.erase(source);
            (void)importState_.save(statePath_);
            break;
    }
    if (job.done) job.done->set_value(result);
}

void MusicFolders::run() {
    {
        std::unique_lock lock(mu_);
        busy_ = true;
    }
    // The first look waits for the start to settle; a job (add, rescan) or a stop ends the wait early.
    auto firstLook = std::chrono::steady_clock::now() + options_.startDelay;
    while (std::chrono::steady_clock::now() < firstLook) {
        {
            std::lock_guard lock(mu_);
            if (stopping_ || !jobs_.empty()) break;
        }
        (void)watch_.wait(firstLook);
    }
    // The roots are all still waiting here, so this look also sets their watches. A job that cut
    // the delay short runs after it.
    perform(Job{Job::Kind::lookEverywhere, {}, nullptr});
    for (;;) {
        std::optional<Job> job;
        std::vector<std::string> unsettled;
        {
            std::unique_lock lock(mu_);
            if (stopping_) break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else {
                busy_ = false;
                idle_.notify_all();
                unsettled = unsettled_;
            }
        }
        if (job) {
            perform(*job);
            continue;
        }
        // A file that was too fresh may cause no further event, so the wait is cut to the settle
        // time and its folder looked at again.
        auto deadline = std::chrono::steady_clock::now() + (unsettled.empty() ? idleWait : options_.settle);
        FolderWatch::Changes changes = watch_.wait(deadline);
        {
            std::lock_guard lock(mu_);
            if (stopping_) break;
            // Set before the next job is taken from the queue, so that waitUntilIdle() never sees
            // an empty queue and an idle worker while that job runs.
            busy_ = true;
        }
        for (const auto& root : changes.lostRoots) setState(root, FolderState::missing);
        if (changes.overflow) {
            perform(Job{Job::Kind::lookEverywhere, {}, nullptr});
            continue;
        }
        std::vector<std::string> folders = changes.folders;
        // Only a full wait without a wake makes these folders due; after a wake or an early batch
        // they stay in unsettled_ for another turn. The list is cleared before sync(), which puts
        // back those still too fresh.
        if (!changes.woken && std::chrono::steady_clock::now() >= deadline && !unsettled.empty()) {
            {
                std::lock_guard lock(mu_);
                unsettled_.clear();
            }
            folders.insert(folders.end(), unsettled.begin(), unsettled.end());
        }
        if (!folders.empty()) (void)sync(folders);
    }
    std::lock_guard lock(mu_);
    busy_ = false;
    idle_.notify_all();
}

}  // namespace orvina

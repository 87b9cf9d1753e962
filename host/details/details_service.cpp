#include "host/details/details_service.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>
#endif

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "common/base/text.h"
#include "host/tags/tag_worker.h"
#include "host/tags/track_tags.h"

namespace orvina {
namespace {

// Caps one songDetails answer: a request for 20000 songs gets at most 5000, and the total in the
// answer tells the page whether to ask again at a higher offset.
constexpr std::int64_t maxPageSongs = 5000;

// The fill yields the processor to playback and the page: a nice value
// applies to the calling thread alone on Linux.
void lowerThisThreadsPriority() {
#if defined(__linux__)
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
#endif
}

// Whole milliseconds, with the rest cut off: 1700 s and 250,999,999 ns give 1700250.
std::int64_t modifiedMs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

// Formats a track or disc number: 3 of 12 gives "3/12", 3 with no total gives "3", and a number of
// zero or less gives an empty text even when the total is known.
std::string numberAndTotal(int number, int total) {
    if (number <= 0) return {};
    return total > 0 ? std::to_string(number) + "/" + std::to_string(total) : std::to_string(number);
}

std::string dumpJson(const nlohmann::json& value) {
    // Tag texts may hold invalid UTF-8; replace it rather than fail.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

DetailsService::DetailsService(LibraryFolder& library, Emit emit, DetailsOptions options)
    : library_(library), emit_(std::move(emit)), options_(std::move(options)) {
    if (!options_.readSong)
        options_.readSong = [](int fd, std::size_t maxPictureBytes) { return readTags(fd, maxPictureBytes, TagRead::song); };
    if (!options_.tagReaderReady) options_.tagReaderReady = tagReaderReady;
    if (!options_.now) {
        options_.now = [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
    auto opened = DetailsStore::open(joinPath(library_.root, detailsFileName));
    store_ = std::move(opened.store);
    notice_ = std::move(opened.notice);
}

DetailsService::~DetailsService() { close(); }

void DetailsService::close() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    store_.reset();
}

void DetailsService::start() {
    std::lock_guard lock(mu_);
    // Assigning to a thread that is still joinable would end the process, so a second call must do
    // nothing.
    if (started_) return;
    started_ = true;
    worker_ = std::thread([this] { run(); });
}

std::int64_t DetailsService::now() const { return options_.now(); }

void DetailsService::emit(const nlohmann::json& payload) {
    if (emit_) emit_(payload);
}

// Both the worker and songDetails come here, and the first to arrive sends the notice. An empty
// notice uses up the one turn as well.
void DetailsService::sendNotice() {
    std::call_once(noticeOnce_, [this] {
        if (!notice_.empty()) emit({{"notice", notice_}});
    });
}

void DetailsService::run() {
    lowerThisThreadsPriority();
    const auto fillAt = std::chrono::steady_clock::now() + options_.fillDelay;
    std::unique_lock lock(mu_);
    const auto wanted = [&] { return stopping_ || !jobs_.empty(); };
    for (;;) {
        if (stopping_) return;
        if (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            job();
            lock.lock();
            busy_ = false;
            wrote();
            idle_.notify_all();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!fillDone_ && now >= fillAt) {
            busy_ = true;
            lock.unlock();
            sendNotice();
            fill();
            lock.lock();
            busy_ = false;
            fillDone_ = true;
            wrote();
            idle_.notify_all();
            continue;
        }
        if (unsaved_ && now >= lastWrite_ + options_.quietDelay) {
            unsaved_ = false;
            busy_ = true;
            lock.unlock();
            saveQuietly();
            lock.lock();
            busy_ = false;
            idle_.notify_all();
            continue;
        }
        // Until a job comes, the fill's time or the quiet moment.
        auto until = std::chrono::steady_clock::time_point::max();
        if (!fillDone_) until = fillAt;
        if (unsaved_) until = std::min(until, lastWrite_ + options_.quietDelay);
        if (until == std::chrono::steady_clock::time_point::max())
            wake_.wait(lock, wanted);
        else
            wake_.wait_until(lock, until, wanted);
    }
}

void DetailsService::runQueuedJobs() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(mu_);
            if (jobs_.empty() || stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
        ++jobsRun_;
    }
}

bool DetailsService::importPending(const std::string& id) {
    std::lock_guard lock(mu_);
    return pendingImports_.count(id) != 0;
}

void DetailsService::wrote() {
    unsaved_ = true;
    lastWrite_ = std::chrono::steady_clock::now();
}

void DetailsService::saveQuietly() {
    if (!store_) return;
    // The log's changes go into the file itself, which is what a backup
    // copies and what survives a damaged log; then today's copy, once.
    (void)store_->checkpoint();
    (void)store_->backUpIfDue(now());
}

void DetailsService::fill() {
    if (!store_) return;
    // The library is walked a piece at a time, each piece's ids asked of the
    // database, so that neither a list of the files to read nor the ids
    // read before is held: at 100,000 songs those took 15 MB and more for
    // as long as the reading lasts.
    constexpr std::size_t walkStep = 500;
    // The progress counts the whole library, so songs read at an earlier
    // start count as done and the figures do not start again from zero; it
    // is sent only once there is a song to read.
    std::size_t done = 0;
    std::size_t total = 0;
    bool reading = false;
    auto lastProgress = std::chrono::steady_clock::now();
    auto progress = [&](bool force) {
        auto moment = std::chrono::steady_clock::now();
        if (!force && moment - lastProgress < options_.progressInterval) return;
        lastProgress = moment;
        emit({{"fill", {{"done", done}, {"total", total}}}});
    };

    std::vector<SongDetail> batch;
    // Songs whose tags may change their record in library.json, stored once
    // the library has taken what their tags say.
    std::vector<SongDetail> awaiting;
    std::unordered_map<std::string, TrackTexts> tagTexts;
    auto lastLibraryWrite = std::chrono::steady_clock::now();
    auto batchStart = std::chrono::steady_clock::now();
    auto writeBatch = [&](bool last) {
        if (!tagTexts.empty() && (last || std::chrono::steady_clock::now() - lastLibraryWrite >= options_.libraryInterval)) {
            if (applyTagTexts(tagTexts).ok()) batch.insert(batch.end(), awaiting.begin(), awaiting.end());
            awaiting.clear();
            tagTexts.clear();
            lastLibraryWrite = std::chrono::steady_clock::now();
        }
        if (!batch.empty()) {
            std::vector<std::string> ids;
            ids.reserve(batch.size());
            for (const auto& detail : batch) ids.push_back(detail.id);
            if (store_->putSongs(batch).ok()) {
                nlohmann::json changed = nlohmann::json::array();
                for (const auto& detail : store_->get(ids)) changed.push_back(detailJson(detail));
                emit({{"changed", std::move(changed)}});
            }
            batch.clear();
        }
        batchStart = std::chrono::steady_clock::now();
        // Imports and removals that came meanwhile go first: the page waits for them.
        runQueuedJobs();
    };
    // While something plays the fill rests, its imports and removals still
    // done as they come; the reading goes on at full speed once it stops.
    auto restWhilePlaying = [&]() -> bool {
        if (!options_.playing || !options_.playing()) return true;
        writeBatch(false);
        progress(true);
        for (;;) {
            {
                std::unique_lock lock(mu_);
                wake_.wait_for(lock, playingCheckInterval, [&] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return false;
            }
            runQueuedJobs();
            if (!options_.playing()) return true;
        }
    };

    for (std::size_t position = 0;;) {
        TrackFiles piece = libraryTrackFiles(library_, position, walkStep);
        total = piece.listed;
        if (piece.files.empty()) break;
        std::vector<std::string> ids;
        ids.reserve(piece.files.size());
        for (const auto& file : piece.files) ids.push_back(file.id);
        std::unordered_set<std::string> read;
        for (const auto& stored : store_->get(ids))
            if (stored.filled && stored.tagsRead) read.insert(stored.id);
        const std::uint64_t jobsBefore = jobsRun_;

        for (std::size_t index = 0; index < piece.files.size(); ++index) {
            const TrackFile& song = piece.files[index];
            {
                std::lock_guard lock(mu_);
                if (stopping_) return;
            }
            // Read by an import (its details may be on their way): only the
            // songs imported before the database existed, or whose tags no
            // tag reader has read, are read here.
            if (read.count(song.id) || importPending(song.id)) continue;
            if (!restWhilePlaying()) return;
            // An import's details stored since the piece was looked at.
            if (jobsRun_ != jobsBefore) {
                auto stored = store_->get(song.id);
                if (stored && stored->filled && stored->tagsRead) continue;
            }
            done = position + index;
            if (!reading) {
                reading = true;
                progress(true);
            }
            SongDetail detail;
            detail.id = song.id;
            detail.filled = true;
            std::optional<TrackTexts> texts;
            std::string path = joinPath(library_.root, song.id + song.ext);
            FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
            struct stat info {};
            if (file.get() >= 0 && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
                // The stored file was written when the song was imported.
                detail.added = modifiedMs(info);
                texts = readSongFile(file.get(), detail);
            } else {
                // A file that is gone cannot be read by any reader.
                detail.tagsRead = true;
            }
            if (texts) {
                tagTexts.emplace(song.id, std::move(*texts));
                awaiting.push_back(std::move(detail));
            } else {
                batch.push_back(std::move(detail));
            }
            done = position + index + 1;
            if (batch.size() + awaiting.size() >= options_.batchSongs ||
                std::chrono::steady_clock::now() - batchStart >= options_.batchTime) {
                writeBatch(false);
                progress(false);
            }
            if (options_.pausePerSong.count() > 0) std::this_thread::sleep_for(options_.pausePerSong);
        }
        position += piece.files.size();
    }
    if (!reading) return;
    writeBatch(true);
    done = total;
    progress(true);
}

std::optional<DetailsService::TrackTexts> DetailsService::readSongFile(int fd, SongDetail& detail) {
    // The picture is asked for only where the song has no cover yet.
    const std::string coverPath = joinPath(library_.root, detail.id + ".cover");
    const bool wantsCover = ::access(coverPath.c_str(), F_OK) != 0;
    auto read = options_.readSong(fd, wantsCover ? trackCoverLimit : 0);
    if (!read.ok()) {
        // A reader that answered found no tags; one that died on the file
        // (killed, say, or crashed) or cannot be started has not looked, and
        // the song is read again at the next start.
        detail.tagsRead = !isTagReaderFailure(read.error()) && options_.tagReaderReady().ok();
        return std::nullopt;
    }
    detail.tagsRead = true;
    TrackTags tags = trackTagsOf(std::move(read.value()));
    detail.song = std::move(tags.song);
    TrackTexts texts{std::move(tags.title), std::move(tags.artist), std::move(tags.album), {}};
    if (wantsCover && !tags.coverType.empty() && replaceFileAtomically(coverPath, tags.cover, ".import-").ok())
        texts.coverType = std::move(tags.coverType);
    if (texts.title.empty() && texts.artist.empty() && texts.album.empty() && texts.coverType.empty()) return std::nullopt;
    return texts;
}

Result<void> DetailsService::applyTagTexts(const std::unordered_map<std::string, TrackTexts>& given) {
    // What the listener edited stays as edited.
    std::unordered_map<std::string, TrackTexts> texts = given;
    overlayRecordEdits(texts);
    std::vector<std::string> ids;
    ids.reserve(texts.size());
    for (const auto& [id, text] : texts) ids.push_back(id);
    LibraryChange change(library_);
    return change.edit(ids, [&](Track& track) {
        auto found = texts.find(track.ID);
        if (found == texts.end()) return false;
        const TrackTexts& tags = found->second;
        const Track before = track;
        // What the tags say wins; what they leave out keeps the record's value.
        if (!tags.title.empty()) track.Title = tags.title;
        if (!tags.artist.empty()) track.Artist = tags.artist;
        if (!tags.album.empty()) track.Album = tags.album;
        if (track.Art.empty() && !tags.coverType.empty()) track.Art = tags.coverType;
        return !(track == before);
    });
}

bool DetailsService::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    // A service that was never started has no fill to wait for, so an empty queue is enough there.
    return idle_.wait_for(lock, limit, [&] { return jobs_.empty() && !busy_ && (fillDone_ || !started_); });
}

void DetailsService::imported(const std::vector<ImportedSong>& songs) {
    {
        std::lock_guard lock(mu_);
        if (stopping_) return;
    }
    if (!store_ || songs.empty()) return;
    std::vector<SongDetail> details;
    details.reserve(songs.size());
    std::int64_t added = now();
    // The import lists a song once a tag reader has looked at its file, or
    // after the reader died on it twice: that song is read again at the next start.
    for (const auto& song : songs)
        details.push_back(SongDetail{song.id, song.song, added, 0, 0, 0, true, song.tagsRead, song.sourcePath});
    {
        std::lock_guard lock(mu_);
        // The fill passes over these: what the import read is stored below.
        for (const auto& song : songs) pendingImports_.insert(song.id);
        jobs_.push_back([this, details = std::move(details)] {
            std::vector<std::string> ids;
            for (const auto& detail : details) ids.push_back(detail.id);
            const bool stored = store_->putSongs(details).ok();
            {
                std::lock_guard lock(mu_);
                for (const auto& id : ids) pendingImports_.erase(id);
            }
            if (!stored) return;
            nlohmann::json changed = nlohmann::json::array();
            for (const auto& detail : store_->get(ids)) changed.push_back(detailJson(detail));
            emit({{"changed", std::move(changed)}});
        });
    }
    wake_.notify_all();
}

void DetailsService::libraryRebuilt(std::vector<std::string> tagsUnread, const std::string& notice) {
    if (!notice.empty()) notice_ = notice_.empty() ? notice : notice + " " + notice_;
    if (tagsUnread.empty()) return;
    {
        std::lock_guard lock(mu_);
        // Queued before anything else, so the fill finds them unread.
        jobs_.push_front([this, ids = std::move(tagsUnread)] {
            if (!store_) return;
            (void)store_->markTagsUnread(ids);
            (void)nameRebuiltSongs(ids);
        });
    }
    wake_.notify_all();
}

// A rebuilt song is listed under its digest until its tags are read, and a
// file whose tags have no title would keep it: the name of the file it was
// imported from (kept in its details) is the title its import gave it, and
// the listener's edits go back over it as over any record.
Result<void> DetailsService::nameRebuiltSongs(const std::vector<std::string>& ids) {
    std::unordered_map<std::string, std::string> sources;
    for (auto& detail : store_->get(ids))
        if (!detail.sourcePath.empty()) sources.emplace(detail.id, std::move(detail.sourcePath));
    const std::unordered_set<std::string> rebuilt(ids.begin(), ids.end());
    std::unordered_map<std::string, TrackTexts> texts;
    for (const auto& file : libraryTrackFiles(library_, [&](const std::string& id) { return rebuilt.count(id) > 0; }).files) {
        TrackTexts& named = texts[file.id];
        auto source = sources.find(file.id);
        if (source == sources.end()) continue;
        std::string_view name = source->second;
        name.remove_prefix(name.find_last_of('/') + 1);
        // The stored extension is the written one in lower case.
        if (name.size() > file.ext.size() && lowerAscii(name.substr(name.size() - file.ext.size())) == file.ext)
            name.remove_suffix(file.ext.size());
        named.title = validUtf8(name);
    }
    return applyTagTexts(texts);
}

void DetailsService::removed(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        jobs_.push_back([this, ids] {
            if (store_) (void)store_->remove(ids);
            if (store_) (void)store_->removeEdits(ids);
            emit({{"removed", ids}});
        });
    }
    wake_.notify_all();
}

Result<std::string> DetailsService::songDetails(std::int64_t offset, std::int64_t limit) {
    if (offset < 0 || limit < 0) return makeError("song details: offset and limit must not be negative");
    limit = std::min(limit, maxPageSongs);
    TrackIds page = libraryTrackIds(library_, static_cast<std::size_t>(offset), static_cast<std::size_t>(limit));
    const std::size_t total = page.listed;
    const std::vector<std::string>& ids = page.ids;
    nlohmann::json items = nlohmann::json::array();
    if (store_) {
        std::vector<SongDetail> found = store_->get(ids);
        std::size_t next = 0;
        for (const auto& id : ids) {
            if (next < found.size() && found[next].id == id) {
                items.push_back(detailJson(found[next++]));
            } else {
                SongDetail unknown;
                unknown.id = id;
                items.push_back(detailJson(unknown));
            }
        }
    } else {
        for (const auto& id : ids) items.push_back({{"id", id}});
    }
    // The page asks as soon as it shows details; it hears the notice then.
    sendNotice();
    return dumpJson({{"total", total}, {"items", std::move(items)}});
}

Result<void> DetailsService::recordListen(const std::string& id, const std::string& kind) {
    Listen listen;
    if (kind == "played")
        listen = Listen::played;
    else if (kind == "skipped")
        listen = Listen::skipped;
    else
        return makeError("record listen: kind must be \"played\" or \"skipped\"");
    // Online songs have no details; their listens are not kept.
    if (!store_ || findTrack(library_, id) < 0) return success();
    auto detail = store_->recordListen(id, listen, now());
    if (!detail.ok()) return detail.error();
    {
        std::lock_guard lock(mu_);
        wrote();
    }
    wake_.notify_all();
    emit({{"changed", nlohmann::json::array({detailJson(detail.value())})}});
    return success();
}

Result<nlohmann::json> DetailsService::songFile(const std::string& id) {
    auto track = trackWithId(library_, id);
    if (!track) return makeError("song file: no such song in the library");
    std::string path = joinPath(library_.root, track->ID + track->Ext);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) return systemError("open", path, errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return systemError("stat", path, errno);
    std::optional<SongDetail> stored;
    if (store_) stored = store_->get(id);
    TagInfo read;
    if (auto tags = options_.readSong(file.get(), 0); tags.ok()) {
        read = std::move(tags.value());
    } else if (stored) {
        // The helper gave nothing now; what was read before still describes the file.
        read.song = stored->song;
    }
    const SongProperties& song = read.song;
    nlohmann::json tags = {
        {"title", read.title},
        {"artist", read.artist},
        {"album", read.album},
        {"albumArtist", song.albumArtist},
        {"track", numberAndTotal(song.track, song.trackTotal)},
        {"disc", numberAndTotal(song.disc, song.discTotal)},
        {"year", song.year > 0 ? std::to_string(song.year) : ""},
        {"genre", song.genre},
    };
    return nlohmann::json{{"path", path},
                          {"sourcePath", stored ? stored->sourcePath : std::string()},
                          {"format", formatDescription(song)},
                          {"size", static_cast<std::int64_t>(info.st_size)},
                          {"tags", std::move(tags)}};
}

std::optional<SongDetail> DetailsService::detail(const std::string& id) {
    if (!store_) return std::nullopt;
    return store_->get(id);
}

void DetailsService::storeLoudness(const std::string& id, const SongLoudness& loudness) {
    if (!store_) return;
    {
        std::lock_guard lock(mu_);
        jobs_.push_back([this, id, loudness] { (void)store_->putLoudness(id, loudness); });
    }
    wake_.notify_all();
}

std::unordered_map<std::string, SongLoudness> DetailsService::loudness(const std::vector<std::string>& ids) {
    if (!store_) return {};
    return store_->loudness(ids);
}

std::vector<TrackFile> DetailsService::songsWithoutLoudness(std::size_t limit) {
    if (!store_) return {};
    auto known = store_->loudnessIds();
    std::size_t taken = 0;
    auto files = libraryTrackFiles(library_, [&](const std::string& id) {
        if (taken >= limit || known.count(id)) return false;
        ++taken;
        return true;
    });
    return std::move(files.files);
}

}  // namespace orvina

// The page's RereadTags and EditSongs: songs read again from their files,
// and the listener's edits laid over what the files say (song_edits.h).
// Both run on the caller's thread: the store takes one statement at a time
// and the library its own lock, so they go on beside the worker.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <unordered_set>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "host/details/details_service.h"
#include "host/tags/track_tags.h"

namespace orvina {
namespace {

// Counts songs that were read, not those that failed. Each batch makes one store write and one
// library change.
constexpr std::size_t rereadBatchSongs = 200;
// Checked against the ids as given, repeats included.
constexpr std::size_t maxEditedSongs = 1'000'000;

// Rounds down to whole milliseconds: 1 s and 999,999,999 ns give 1999.
std::int64_t modifiedMs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

}  // namespace

// Lays the listener's stored edits over texts read from tags, so that writing those texts to the
// library does not undo an edit. The texts pass through a temporary Track because applyEdit works
// on records; the cover type is left as read.
void DetailsService::overlayRecordEdits(std::unordered_map<std::string, TrackTexts>& texts) {
    if (!store_ || texts.empty()) return;
    std::vector<std::string> ids;
    ids.reserve(texts.size());
    for (const auto& [id, ignored] : texts) ids.push_back(id);
    for (const auto& [id, edit] : store_->edits(ids)) {
        Track record;
        TrackTexts& tags = texts[id];
        record.Title = tags.title;
        record.Artist = tags.artist;
        record.Album = tags.album;
        applyEdit(edit, record);
        tags.title = std::move(record.Title);
        tags.artist = std::move(record.Artist);
        tags.album = std::move(record.Album);
    }
}

// Reads one song's file without writing anything: rereadTags stores the whole result, while
// editSongs takes only the texts. Gives nothing for a file that is missing, is a link or no
// regular file, or that the reader fails on.
std::optional<DetailsService::FileRead> DetailsService::readAgain(const TrackFile& file) {
    std::string path = joinPath(library_.root, file.id + file.ext);
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The picture is asked for even when the song already has a cover, since a reread may replace
    // it.
    auto read = options_.readSong(fd.get(), trackCoverLimit);
    if (!read.ok()) return std::nullopt;
    FileRead again;
    // Must be taken before the next line moves the value away.
    again.tagged = read.value().tagged;
    TrackTags tags = trackTagsOf(std::move(read.value()));
    again.detail.id = file.id;
    again.detail.song = std::move(tags.song);
    again.detail.added = modifiedMs(info);
    // The fill passes over songs stored with both flags set, so it does not read this one again.
    again.detail.filled = true;
    again.detail.tagsRead = true;
    again.texts = TrackTexts{std::move(tags.title), std::move(tags.artist), std::move(tags.album),
                             std::move(tags.coverType)};
    again.cover = std::move(tags.cover);
    return again;
}

std::optional<SongDetail> DetailsService::detailOf(const std::string& id) {
    if (!store_) return std::nullopt;
    return store_->get(id);
}

// The details are fetched from the store again, so the message carries what is stored rather than
// what a caller meant to write.
void DetailsService::emitChanged(const std::vector<std::string>& ids) {
    if (!store_ || ids.empty()) return;
    nlohmann::json changed = nlohmann::json::array();
    for (const auto& detail : store_->get(ids)) changed.push_back(detailJson(detail));
    emit({{"changed", std::move(changed)}});
}

DetailsService::RereadProgress DetailsService::rereadTags(const std::vector<std::string>& ids,
                                                          const std::shared_ptr<CancelToken>& cancel,
                                                          const std::function<void(const RereadProgress&)>& progress) {
    // An empty list of ids means the whole library. Ids that are not in the library drop out here
    // and do not count in the total.
    std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    TrackFiles files =
        libraryTrackFiles(library_, [&](const std::string& id) { return wanted.empty() || wanted.count(id); });
    RereadProgress state;
    state.total = static_cast<int>(files.files.size());
    auto lastProgress = std::chrono::steady_clock::now();
    // Reports at most once per progress interval unless forced; the first and last reports are
    // forced so that neither is lost to the interval.
    auto tell = [&](bool force) {
        auto moment = std::chrono::steady_clock::now();
        if (!progress || (!force && moment - lastProgress < options_.progressInterval)) return;
        lastProgress = moment;
        progress(state);
    };
    tell(true);

    std::vector<SongDetail> batch;
    std::unordered_map<std::string, TrackTexts> texts;
    auto writeBatch = [&] {
        if (batch.empty()) return;
        std::vector<std::string> batchIds;
        for (const auto& detail : batch) batchIds.push_back(detail.id);
        // A set, so a song whose stored properties and library record both change counts once.
        std::unordered_set<std::string> changed;
        if (store_) {
            // The old properties must be fetched before putSongs replaces them, or there would be
            // nothing to compare with.
            std::map<std::string, SongProperties> before;
            for (auto& detail : store_->get(batchIds)) before.emplace(detail.id, std::move(detail.song));
            if (store_->putSongs(batch).ok()) {
                for (const auto& detail : store_->get(batchIds)) {
                    // A song the store did not know before counts as changed.
                    auto old = before.find(detail.id);
                    if (old == before.end() || !(old->second == detail.song)) changed.insert(detail.id);
                }
            }
        }
        // Has to come before the library change, where a text that is not empty replaces the
        // record's.
        overlayRecordEdits(texts);
        {
            // The block ends the library change before emitChanged runs.
            LibraryChange change(library_);
            (void)change.edit([&](Track& track) {
                auto found = texts.find(track.ID);
                if (found == texts.end()) return false;
                const TrackTexts& tags = found->second;
                // Comparing with a copy leaves out records that the tags merely confirm.
                const Track before = track;
                // What the tags say wins; what they leave out keeps the record's value.
                if (!tags.title.empty()) track.Title = tags.title;
                if (!tags.artist.empty()) track.Artist = tags.artist;
                if (!tags.album.empty()) track.Album = tags.album;
                if (!tags.coverType.empty()) track.Art = tags.coverType;
                if (track == before) return false;
                changed.insert(track.ID);
                return true;
            });
        }
        emitChanged(batchIds);
        state.changed += static_cast<int>(changed.size());
        batch.clear();
        texts.clear();
    };

    for (const auto& file : files.files) {
        // Looked at between songs only. Songs read before the cancel are still written by the call
        // after the loop.
        if (cancel && cancel->cancelled()) {
            state.cancelled = true;
            break;
        }
        state.current = file.id + file.ext;
        auto again = readAgain(file);
        // Failed songs count as done too, so `done` reaches `total` unless the reread is
        // cancelled.
        ++state.done;
        if (!again) {
            ++state.failed;
        } else {
            // A picture that the tags carry now replaces the stored cover;
            // a song whose tags carry none keeps the one it has.
            if (!again->cover.empty() &&
                !replaceFileAtomically(joinPath(library_.root, file.id + ".cover"), again->cover, ".import-").ok())
                again->texts.coverType.clear();
            // If the cover could not be written, its type is empty by now and writeBatch leaves
            // the record's Art alone.
            texts.emplace(file.id, std::move(again->texts));
            batch.push_back(std::move(again->detail));
        }
        // With 450 readable songs this writes 200 and 200; the last 50 are left to the call after
        // the loop.
        if (batch.size() >= rereadBatchSongs) writeBatch();
        tell(false);
    }
    writeBatch();
    // The closing report names no song, as none is being read any longer.
    state.current.clear();
    tell(true);
    return state;
}

// Checks the whole request before changing anything, then writes the edits to the store and after
// that to the library records. If the store refuses them, the records stay untouched. The answer
// carries the field values that would take the change back.
Result<nlohmann::json> DetailsService::editSongs(const std::vector<std::string>& ids, const nlohmann::json& fields) {
    auto request = readEditRequest(fields);
    if (!request.ok()) return request.error();
    if (ids.empty() || ids.size() > maxEditedSongs) return makeError("edit songs: no songs given");
    if (!store_) return makeError("edit songs: song details are unavailable, and edits are kept with them");
    std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    TrackFiles files = libraryTrackFiles(library_, [&](const std::string& id) { return wanted.count(id) != 0; });
    // One unknown id refuses the whole request. Ids a, b, b make two wanted songs; if only a is in
    // the library, 1 differs from 2. Repeats alone do no harm.
    if (files.files.size() != wanted.size()) return makeError("edit songs: no such song in the library");
    nlohmann::json answer = {{"changed", 0}, {"undo", nlohmann::json::array()}};
    if (request.value().empty()) return answer;

    std::vector<std::string> listed;
    for (const auto& file : files.files) listed.push_back(file.id);
    // Must be read before putEdits, as both the new edits and the undo values are worked out from
    // it.
    auto before = store_->edits(listed);
    std::vector<std::pair<std::string, SongEdit>> after;
    // Songs that held the same edits are undone together.
    std::map<std::string, std::pair<nlohmann::json, std::vector<std::string>>> undo;
    std::unordered_map<std::string, SongEdit> edited;
    for (const auto& id : listed) {
        SongEdit old = before.count(id) ? before[id] : SongEdit{};
        SongEdit now = editedBy(old, request.value());
        nlohmann::json fieldsBefore = undoFields(old, request.value());
        // The text of the earlier values is the group's key. If two songs had no title edit and a
        // third had one, a title change gives two undo groups.
        auto& group = undo[fieldsBefore.dump()];
        group.first = fieldsBefore;
        group.second.push_back(id);
        // Copies `now`; the next line moves it away, so the order matters.
        after.emplace_back(id, now);
        edited.emplace(id, std::move(now));
    }

    // A dropped title, artist or album comes back as the file says it.
    std::unordered_map<std::string, TrackTexts> fromFiles;
    // The files are read before the library change begins, so slow reading does not prolong it. A
    // file that cannot be read is left out, and its record keeps its text.
    if (request.value().dropsRecordText()) {
        for (const auto& file : files.files)
            if (auto again = readAgain(file)) fromFiles.emplace(file.id, std::move(again->texts));
    }
    auto stored = store_->putEdits(after);
    if (!stored.ok()) return stored.error();

    const EditRequest& asked = request.value();
    // True for a field the request names without a value. A field it does not name is not dropped.
    auto dropped = [&](EditField field) {
        const auto& named = asked.fields[static_cast<std::size_t>(field)];
        return named && !*named;
    };
    // Declared outside the block so that the outcome can be checked once the library change has
    // ended.
    Result<void> saved = success();
    {
        LibraryChange change(library_);
        saved = change.edit([&](Track& track) {
            auto found = edited.find(track.ID);
            if (found == edited.end()) return false;
            const Track old = track;
            if (auto file = fromFiles.find(track.ID); file != fromFiles.end()) {
                // A title is never blanked: without one in the file, the record keeps its own.
                // Artist and album do become empty when the file has none.
                if (dropped(EditField::title) && !file->second.title.empty()) track.Title = file->second.title;
                if (dropped(EditField::artist)) track.Artist = file->second.artist;
                if (dropped(EditField::album)) track.Album = file->second.album;
            }
            // Comes after the file's texts so that the edits still in force win over them.
            applyEdit(found->second, track);
            return !(track == old);
        });
    }
    if (!saved.ok()) return saved.error();
    emitChanged(listed);
    // The groups are moved out, so `undo` must not be used after this loop.
    for (auto& [ignored, group] : undo)
        answer["undo"].push_back({{"ids", std::move(group.second)}, {"fields", std::move(group.first)}});
    // Counts each song of the request once, even one whose record already read that way.
    answer["changed"] = static_cast<int>(listed.size());
    return answer;
}

}  // namespace orvina

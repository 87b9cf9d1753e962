// Song details for the page: the database (details_store.h) kept in step
// with the library, filled in the background for songs it lacks, and read
// in pages.
//
// One worker thread of low priority does all writing except the counting of
// listens: it stores what imports read, deletes the details of removed
// songs, and, a few seconds after start, reads the files of the songs the
// database lacks (songs imported before it existed, or after it was rebuilt)
// or whose tags no tag reader has read (a build without the helper) in
// batches through the tag-reading helper: at full speed while nothing plays,
// resting while a song does (the page's playback report), and never a song
// an import has read, whose details the import hands over as it lists it.
// The library is walked a piece at a time for it. What such a song's tags say of its
// title, artist, album and cover reaches library.json too, through the
// library's own change (order, ids and files stay as they are), at most
// every `libraryInterval`; a song's details are stored only once its record
// is, so a song cut short by a stop is read again at the next start. The page hears of each change
// through "orvina:details" payloads: {"changed": [Detail…]},
// {"removed": [id…]}, {"fill": {"done", "total"}} at most four times a
// second, and {"notice": "…"} once when the database had to be set aside or
// cannot be used. A few seconds after the last write (quietDelay) the
// worker checkpoints the database's log into its file and makes the day's
// backup (details_backup.h); the log is checkpointed again as the store closes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/cancel_token.h"
#include "common/base/result.h"
#include "host/details/details_store.h"
#include "host/library/library_folder.h"
#include "host/tags/tag_reader.h"

namespace orvina {

struct DetailsOptions {
    // How long after start the background fill begins, so that start-up and
    // the first song do not share the disk with it.
    std::chrono::milliseconds fillDelay{3000};
    // A fill batch is written (one transaction, one "changed" event) when it
    // holds this many songs or has run this long.
    std::size_t batchSongs = 500;
    std::chrono::milliseconds batchTime{250};
    // A rest after each file; none by default: the fill reads at full speed
    // while nothing plays and rests while something does (`playing`).
    std::chrono::microseconds pausePerSong{0};
    // Whether the listener is playing a song now (the page's playback
    // report); the fill does not read while it is. Never, when empty.
    std::function<bool()> playing;
    std::chrono::milliseconds progressInterval{250};
    // How often the fill may rewrite library.json with what tags say.
    std::chrono::milliseconds libraryInterval{2000};
    // How long after the last write the database is quiet: its log is then
    // checkpointed into the file and, once a day, the file backed up.
    std::chrono::milliseconds quietDelay{5000};
    // Reads a song's file (an open descriptor), pictures up to the size
    // given; the tag-reading helper by default.
    std::function<Result<TagInfo>(int fd, std::size_t maxPictureBytes)> readSong;
    // Whether a tag reader can read now; asked after a read failed, to tell
    // a file without tags from a reader that is missing. The helper's by default.
    std::function<Result<void>()> tagReaderReady;
    // Milliseconds since the epoch; the clock by default.
    std::function<std::int64_t()> now;
};

class DetailsService {
public:
    using Emit = std::function<void(const nlohmann::json& payload)>;

    // Opens (or rebuilds) root/details.sqlite. Nothing runs until start().
    DetailsService(LibraryFolder& library, Emit emit, DetailsOptions options = {});
    // Stops the worker after the file in hand (close()).
    ~DetailsService();
    DetailsService(const DetailsService&) = delete;
    DetailsService& operator=(const DetailsService&) = delete;

    // Starts the worker; the fill follows after the delay.
    void start();
    // Stops the worker after the file in hand, joins it and closes the
    // database, its log checkpointed into it. For the process's end, once no
    // page call can come: later imports and removals are dropped.
    void close();
    // Whether the database is in use (false: Orvina runs without details).
    bool available() const { return store_ != nullptr; }
    // What open() said, sent once as {"notice"} (empty when nothing to say).
    const std::string& notice() const { return notice_; }

    // The page's SongDetails: {"total": N, "items": [Detail…]} for the songs
    // at [offset, offset + limit) in library order; limit at most 5000.
    Result<std::string> songDetails(std::int64_t offset, std::int64_t limit);
    // The page's RecordListen: kind "played" or "skipped".
    Result<void> recordListen(const std::string& id, const std::string& kind);
    // The page's SongFile: {"path", "sourcePath", "format", "size", "tags": {…}}
    // read from the file now; "sourcePath" is where the song was imported
    // from ("" when that was not kept).
    Result<nlohmann::json> songFile(const std::string& id);
    // One song's stored details (the desktop's media controls show some of them).
    std::optional<SongDetail> detail(const std::string& id);

    // Loudness for the player's normalisation (song_loudness.h): stored by
    // the worker, read from any thread.
    void storeLoudness(const std::string& id, const SongLoudness& loudness);
    std::unordered_map<std::string, SongLoudness> loudness(const std::vector<std::string>& ids);
    // Up to `limit` songs, in library order, whose loudness is not known yet.
    std::vector<TrackFile> songsWithoutLoudness(std::size_t limit);

    // The page's RereadTags: reads the files of the songs `ids` names (every
    // song when empty) again, in library order, into their details and
    // their records in library.json (title, artist, album, and the cover
    // when the tags carry one), the listener's edits laid over what the
    // files say. Runs on the caller's thread; `progress` hears of it at most
    // every `progressInterval` and `cancel` stops it after the file in hand.
    struct RereadProgress {
        int total = 0;
        int done = 0;
        int changed = 0;  // songs whose record or details the read changed
        int failed = 0;   // files that could not be read
        std::string current;
        bool cancelled = false;
    };
    RereadProgress rereadTags(const std::vector<std::string>& ids, const std::shared_ptr<CancelToken>& cancel,
                              const std::function<void(const RereadProgress&)>& progress);
    // The page's EditSongs: sets (or, for a null, drops) the named fields
    // of every song in `ids`; answers {"changed": n, "undo": [{"ids", "fields"}…]},
    // each undo entry the earlier edits of songs that held the same ones.
    Result<nlohmann::json> editSongs(const std::vector<std::string>& ids, const nlohmann::json& fields);

    // What is known of one song (its edits laid over), if anything.
    std::optional<SongDetail> detailOf(const std::string& id);

    // From the library and the import, which must not wait: queued for the worker.
    void imported(const std::vector<ImportedSong>& songs);
    void removed(const std::vector<std::string>& ids);

    // A library whose list was rebuilt without these songs' tags: they are
    // read again by the fill, and `notice` goes to the page with (before)
    // the database's own. Before start().
    void libraryRebuilt(std::vector<std::string> tagsUnread, const std::string& notice);

    // Blocks until the worker has nothing queued and no fill left; for tests
    // and the benchmark. False when `limit` passed first.
    bool waitUntilIdle(std::chrono::milliseconds limit);

private:
    // What a song's tags say of its record in library.json; empty texts say nothing.
    struct TrackTexts {
        std::string title;
        std::string artist;
        std::string album;
        std::string coverType;  // of a cover just stored for a song that had none
    };
    void run();
    void fill();
    void runQueuedJobs();
    bool importPending(const std::string& id);
    // Under mu_: a write happened now; the quiet moment is counted from it.
    void wrote();
    // The quiet moment's work: the checkpoint and the daily backup.
    void saveQuietly();
    // Reads the open file of detail.id into `detail`; the texts for its record when its tags have any.
    std::optional<TrackTexts> readSongFile(int fd, SongDetail& detail);
    Result<void> applyTagTexts(const std::unordered_map<std::string, TrackTexts>& texts);
    // Rebuilt songs listed under their digest get the name of the file they
    // were imported from as title, and the listener's edits.
    Result<void> nameRebuiltSongs(const std::vector<std::string>& ids);
    // The edits of these songs laid over what their tags say of their records.
    void overlayRecordEdits(std::unordered_map<std::string, TrackTexts>& texts);
    // Reads one song's file again: its details as the file says, the
    // texts for its record and, in `cover`, a picture to store.
    struct FileRead {
        SongDetail detail;
        TrackTexts texts;
        std::string cover;
        bool tagged = false;
    };
    std::optional<FileRead> readAgain(const TrackFile& file);
    void emitChanged(const std::vector<std::string>& ids);
    void sendNotice();
    void emit(const nlohmann::json& payload);
    std::int64_t now() const;

    LibraryFolder& library_;
    Emit emit_;
    DetailsOptions options_;
    std::unique_ptr<DetailsStore> store_;
    std::string notice_;
    std::once_flag noticeOnce_;

    std::mutex mu_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    // Songs an import has read whose details are queued, not yet stored.
    std::unordered_set<std::string> pendingImports_;
    // Jobs the fill has run between its reads (the worker's alone).
    std::uint64_t jobsRun_ = 0;
    // How often a fill resting for playback looks whether it has stopped.
    static constexpr std::chrono::milliseconds playingCheckInterval{500};
    bool stopping_ = false;
    bool started_ = false;
    bool fillDone_ = false;
    bool busy_ = false;
    // Writes since the last quiet save; true at start, so that each start
    // checkpoints and makes the day's backup once it is quiet.
    bool unsaved_ = true;
    std::chrono::steady_clock::time_point lastWrite_ = std::chrono::steady_clock::now();
    std::condition_variable idle_;
    std::thread worker_;
};

}  // namespace orvina

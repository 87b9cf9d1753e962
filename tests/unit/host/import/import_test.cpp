// Import through a fake dialog: what lands in the library folder and the
// index for every generated format, duplicates, file names, the size limits,
// the dialog's outcomes, clean-up on every failure, and imports running
// beside Library and Remove.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "common/base/digest.h"
#include "common/base/text.h"
#include "host/import/import.h"
#include "host/import/import_names.h"
#include "host/library/media_types.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using importtest::AudioFixture;
using importtest::fixturePath;
using importtest::namesStartingWith;
using importtest::readFile;
using importtest::TemporaryFolder;
using importtest::writeFile;

// Drives the import code against real files in temporary folders and compares the result with
// hashes, file modes and index contents worked out in the tests. A test writes or picks source
// files, hands them to the fake dialog, and runs an import that goes through that dialog, or calls
// importFile directly to skip it. It then checks three views of the outcome: the list in memory,
// library.json, and the files stored under the library folder. The fixture holds the library and
// the import lock, so calls from several threads within one test meet on the same state.
constexpr std::uint64_t audioLimit = 786'432'000;
// Waits end after this time, so a broken import shows up as a failed expectation and not as a test
// run that hangs.
constexpr auto boundedWait = std::chrono::seconds(30);

// The dialog answers with `picks`, or with `failure` when set. A test can hold
// it open until released, to see what runs while it is up.
class FakeDialogs : public ImportDialogs {
public:
    std::vector<std::string> picks;
    std::optional<Error> failure;
    std::string lastTitle;
    std::vector<ImportFileTypes> lastFilters;
    std::atomic<int> dialogsOpen{0};
    // High-water mark over the fake's whole life. It catches an overlap that a single look at
    // dialogsOpen could miss.
    std::atomic<int> mostDialogsOpenAtOnce{0};
    bool holdOpen = false;

    Result<std::vector<std::string>> openFiles(const std::string& title,
                                               const std::vector<ImportFileTypes>& filters) override {
        int open = ++dialogsOpen;
        int most = mostDialogsOpenAtOnce.load();
        // A failed exchange reloads `most`, so the loop ends once the stored maximum is at least
        // `open`. With 1 stored and open = 2 it writes 2; if another thread got there first,
        // `most` becomes 2 and 2 > 2 stops the loop.
        while (open > most && !mostDialogsOpenAtOnce.compare_exchange_weak(most, open)) {}
        {
            // The title, the filters and the count change under one lock, so a thread woken by
            // waitForDialogs sees the values that belong to the dialog it waited for.
            std::unique_lock lock(mutex_);
            lastTitle = title;
            lastFilters = filters;
            ++dialogsShown_;
            shown_.notify_all();
            // The wait gives up mutex_ while it is parked, which lets release() and
            // waitForDialogs() in. The predicate also covers a release that came before the wait
            // began.
            if (holdOpen) released_.wait_for(lock, boundedWait, [&] { return release_; });
        }
        --dialogsOpen;
        // A set failure wins over the picks, so a test need not clear them.
        if (failure) return *failure;
        return picks;
    }

    Result<std::vector<std::string>> openFolders(const std::string&) override { return std::vector<std::string>{}; }

    // Counts dialogs shown so far, not those open now, so one that has already closed still
    // satisfies the wait. Returns false on timeout.
    bool waitForDialogs(int count) {
        std::unique_lock lock(mutex_);
        return shown_.wait_for(lock, boundedWait, [&] { return dialogsShown_ >= count; });
    }
    // Permanent: nothing resets release_, so dialogs opened afterwards pass straight through even
    // with holdOpen set.
    void release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable shown_, released_;
    int dialogsShown_ = 0;
    bool release_ = false;
};

// Hashes directly with OpenSSL, so the expected track IDs don't depend on the ID the import
// reports.
std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return toHex(digest, sizeof digest);
}

// The mask drops the file-type bits and keeps the permission and special bits. A path that can't
// be read gives 0, which can't pass for the expected 0600.
unsigned modeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing here creates root, yet several tests call fs::is_empty on it, so they rely on
        // openLibrary leaving an existing, empty folder.
        root = folder.path() + "/Orvina Music";
        auto opened = openLibrary(root);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        library = std::move(opened.value());
    }

    // A copy of a fixture (or of given bytes) under another name, in a folder of its own.
    std::string source(const std::string& name, const std::string& bytes) {
        // A name may contain a subfolder, as in "album.mp3/noextension", but the test must create
        // that subfolder first.
        std::string path = sources.path() + "/" + name;
        writeFile(path, bytes);
        return path;
    }

    // The page's Import, with the dialog on `window`.
    Result<ImportResult> runImport() { return importFromDialog(*library, importMu, window); }

    ImportResult importPicks(std::vector<std::string> picks) {
        context.picks = std::move(picks);
        auto result = runImport();
        EXPECT_TRUE(result.ok()) << result.error().message;
        // After a failed import the zero counts let the caller's own expectations run on without
        // reading a value that isn't there.
        return result.ok() ? result.value() : ImportResult{};
    }

    std::string stored(const std::string& name) { return root + "/" + name; }

    // The index on disk must hold exactly the memory list.
    void expectIndexMatchesMemory() {
        auto tracks = libraryTracks(*library);
        auto index = nlohmann::json::parse(readFile(stored("library.json")));
        ASSERT_TRUE(index.is_array());
        ASSERT_EQ(index.size(), tracks.size());
        // Compared position by position, so a right set of tracks in the wrong order fails too.
        for (std::size_t i = 0; i < tracks.size(); ++i) EXPECT_EQ(index[i], nlohmann::json(tracks[i])) << i;
    }

    void expectNoTemporaryFiles() {
        EXPECT_TRUE(namesStartingWith(root, ".import-").empty());
        EXPECT_TRUE(namesStartingWith(root, ".library-").empty());
    }

    // Members are destroyed in reverse order, so the library goes before the folders it works in.
    TemporaryFolder folder, sources;
    std::string root;
    FakeDialogs context;
    // A pointer, so that a test can import with no dialog at all by setting it to null.
    ImportDialogs* window = &context;
    std::unique_ptr<LibraryFolder> library;
    std::mutex importMu;
};

TEST_F(ImportTest, MixedSetStoresEveryFormatWithItsTagsAndCover) {
    std::vector<std::string> picks;
    std::vector<AudioFixture> importable;
    for (const auto& fixture : importtest::audioFixtures()) {
        picks.push_back(fixturePath(fixture.file));
        // The extension is lowered before the lookup, as it is for the expected Ext below. Files
        // without a media type are still picked but not expected in the list.
        if (!mediaTypeForExtension(lowerAscii(pathExtension(fixture.file))).empty()) importable.push_back(fixture);
    }
    // Each of these fails: no such file, an empty file; a type outside the
    // table (notes.txt among the fixtures) is skipped, not failed.
    picks.push_back(fixturePath("missing.mp3"));
    picks.push_back(fixturePath("empty.mp3"));

    ImportResult result = importPicks(picks);
    EXPECT_EQ(result.Added, static_cast<int>(importable.size()));
    EXPECT_EQ(result.Duplicate, 0);
    EXPECT_EQ(result.Failed, 2);

    EXPECT_EQ(context.lastTitle, "Add music to Orvina");
    ASSERT_EQ(context.lastFilters.size(), 3u);
    EXPECT_EQ(context.lastFilters[0].displayName, "Audio files");
    EXPECT_EQ(context.lastFilters[0].patterns,
              "*.mp3;*.m4a;*.wav;*.flac;*.ogg;*.aac;*.opus;*.oga;*.spx;*.aif;*.aiff;*.wv;*.ape;*.mka;*.m4b;*.dsf");
    // The second filter offers every extension of the media-type table, .mp4 included.
    EXPECT_EQ(context.lastFilters[1].displayName, "All supported files");
    std::string all = context.lastFilters[1].patterns;
    for (const char* extension : {".mp3", ".mp4", ".m4a", ".aac", ".wav", ".flac", ".ogg"}) {
        ASSERT_FALSE(mediaTypeForExtension(extension).empty());
        EXPECT_NE(all.find(std::string("*") + extension), std::string::npos) << extension;
    }
    for (const char* playlist : {"*.m3u", "*.m3u8", "*.xspf"}) EXPECT_NE(all.find(playlist), std::string::npos);
    // Counting separators catches an extra or missing pattern that the searches above would not
    // notice. The sixteen audio patterns of the first filter, *.mp4 and three playlist patterns
    // make twenty, joined by 19 semicolons.
    EXPECT_EQ(std::count(all.begin(), all.end(), ';'), 19);
    EXPECT_EQ(context.lastFilters[2].displayName, "Playlists");
    EXPECT_EQ(context.lastFilters[2].patterns, "*.m3u;*.m3u8;*.xspf");

    auto tracks = libraryTracks(*library);
    // Fatal on purpose: the loop below indexes both lists with the same counter.
    ASSERT_EQ(tracks.size(), importable.size());
    for (std::size_t i = 0; i < importable.size(); ++i) {
        const AudioFixture& fixture = importable[i];
        const Track& track = tracks[i];  // library order is pick order
        SCOPED_TRACE(fixture.file);
        std::string bytes = readFile(fixturePath(fixture.file));
        EXPECT_EQ(track.ID, sha256Hex(bytes));
        EXPECT_EQ(track.Title, fixture.title);
        EXPECT_EQ(track.Artist, fixture.artist);
        EXPECT_EQ(track.Album, fixture.album);
        EXPECT_EQ(track.Ext, lowerAscii(pathExtension(fixture.file)));
        EXPECT_EQ(track.Art, fixture.art);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole audio files into the
        // test log.
        EXPECT_TRUE(readFile(stored(track.ID + track.Ext)) == bytes);
        EXPECT_EQ(modeOf(stored(track.ID + track.Ext)), 0600u);
        // Without a picture in the tags there must be no cover file either, so an empty Art and a
        // missing .cover go together.
        if (fixture.art.empty()) {
            EXPECT_FALSE(fs::exists(stored(track.ID + ".cover")));
        } else {
            EXPECT_TRUE(readFile(stored(track.ID + ".cover")) == readFile(fixturePath(fixture.cover)));
            EXPECT_EQ(modeOf(stored(track.ID + ".cover")), 0600u);
        }
    }
    expectIndexMatchesMemory();
    expectNoTemporaryFiles();
}

TEST_F(ImportTest, SameContentTwiceIsAddedOnceAndKeepsTheFirstTitle) {
    std::string bytes = readFile(fixturePath("plain.wav"));
    std::string first = source("First Take.wav", bytes);
    std::string second = source("Second Take.wav", bytes);
    // Covers both kinds of duplicate in one import: the same path picked twice, and the same bytes
    // under another name. Identity comes from the content hash, so only the first of the three is
    // added.
    ImportResult result = importPicks({first, first, second});
    EXPECT_EQ(result.Added, 1);
    EXPECT_EQ(result.Duplicate, 2);
    EXPECT_EQ(result.Failed, 0);
    ASSERT_EQ(libraryTracks(*library).size(), 1u);
    EXPECT_EQ(libraryTracks(*library)[0].Title, "First Take");

    // A later import of the same content is a duplicate as well.
    EXPECT_EQ(importPicks({second}).Duplicate, 1);
    expectNoTemporaryFiles();
}

// Bytes and name are chosen separately. Most cases store WAV content under another extension,
// which shows that Ext follows the name and not the content.
struct NameCase {
    const char* fixture;  // bytes to import
    const char* name;     // picked file name
    const char* title;
    const char* ext;
    // Makes a failing case print its file name; without it GoogleTest would dump the struct's raw
    // bytes.
    friend void PrintTo(const NameCase& value, std::ostream* out) { *out << value.name; }
};

// Each parameter runs on a fresh ImportTest, so every case starts with an empty library and its
// track is the first one.
class ImportName : public ImportTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ImportName, TitleAndExtensionComeFromTheNameAsWritten) {
    const NameCase& c = GetParam();
    auto added = importFile(*library, source(c.name, readFile(fixturePath(c.fixture))));
    ASSERT_TRUE(added.ok()) << added.error().message;
    // True means the track was added; a duplicate also succeeds, but with false.
    ASSERT_TRUE(added.value());
    Track track = libraryTracks(*library).at(0);
    EXPECT_EQ(track.Title, c.title);
    EXPECT_EQ(track.Ext, c.ext);
    EXPECT_TRUE(fs::exists(stored(track.ID + c.ext)));
    expectIndexMatchesMemory();
}

// Only the last dot splits the name, so "My.Old.Song.flac" keeps its inner dots, and spaces in the
// title stay. ".mp3" leaves an empty title, while ".MP3" with tagged content takes the title from
// the tag. The lone byte E9 is not valid UTF-8 and becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(Names, ImportName,
                         ::testing::Values(NameCase{"plain.wav", "Song.MP3", "Song", ".mp3"},
                                           NameCase{"plain.wav", "Mixed.Wav", "Mixed", ".wav"},
                                           NameCase{"plain.wav", "My.Old.Song.flac", "My.Old.Song", ".flac"},
                                           NameCase{"plain.wav", ".mp3", "", ".mp3"},
                                           NameCase{"tagged.mp3", ".MP3", "Morning Tide", ".mp3"},
                                           NameCase{"plain.wav", "clip.mp4", "clip", ".mp4"},
                                           NameCase{"plain.wav", "  spaced  .ogg", "  spaced  ", ".ogg"},
                                           NameCase{"plain.wav", "Caf\xE9.wav", "Caf\uFFFD", ".wav"}));

TEST_F(ImportTest, RejectsNamesOutsideTheTable) {
    std::string bytes = readFile(fixturePath("plain.wav"));
    // Needed for the second name below: the dot there belongs to the folder, so it must not lend
    // its extension to the file.
    fs::create_directories(sources.path() + "/album.mp3");
    // The last extension decides, so "song.mp3.txt" counts as .txt. The trailing space in
    // "song.MP3 " is part of the extension and keeps it from matching.
    for (std::string name : {"noextension", "album.mp3/noextension", "song.mp3.txt", "song.wma", "song.MP3 "}) {
        auto added = importFile(*library, source(name, bytes));
        ASSERT_FALSE(added.ok()) << name;
        EXPECT_EQ(added.error().message, "unsupported audio type") << name;
    }
    EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(ImportTest, SizeLimitsAreCheckedBeforeCopying) {
    // Sparse files: the limit itself is accepted, one byte more is not.
    auto sparse = [&](const std::string& name, std::uint64_t size) {
        std::string path = sources.path() + "/" + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Sets the length without writing data, so on a file system with sparse files a source of
        // about 750 MiB takes almost no disk space.
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        return path;
    };
    // 750 × 1024 × 1024 is 786,432,000, so this file has 786,432,001 bytes.
    std::string over = sparse("over.wav", audioLimit + 1);
    std::string directory = sources.path() + "/folder.mp3";
    fs::create_directories(directory);
    std::string fifo = sources.path() + "/pipe.mp3";
    // Opening a pipe for reading normally blocks until a writer appears. An import that opened it
    // that way before checking its type would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {over, source("empty.mp3", ""), directory, fifo}) {
        auto added = importFile(*library, path);
        ASSERT_FALSE(added.ok()) << path;
        EXPECT_EQ(added.error().message, "file must be a regular audio file under 750 MiB") << path;
    }
    EXPECT_TRUE(fs::is_empty(root));

    std::string atLimit = sparse("limit.wav", audioLimit);
    auto added = importFile(*library, atLimit);
    ASSERT_TRUE(added.ok()) << added.error().message;
    EXPECT_TRUE(added.value());
    Track track = libraryTracks(*library).at(0);
    EXPECT_EQ(fs::file_size(stored(track.ID + ".wav")), audioLimit);
    EXPECT_EQ(track.Title, "limit");
    expectNoTemporaryFiles();
}

TEST_F(ImportTest, DialogOutcomes) {
    // Cancelled: nothing happens, not even an index.
    context.picks = {};
    auto cancelled = runImport();
    ASSERT_TRUE(cancelled.ok());
    // Comparing as JSON pins the key names the page receives as well as the zero counts.
    EXPECT_EQ(nlohmann::json(cancelled.value()), nlohmann::json::parse(R"({"added":0,"duplicate":0,"failed":0})"));
    EXPECT_TRUE(fs::is_empty(root));

    context.failure = makeError("dialog broke");
    auto failed = runImport();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "dialog broke");

    // No dialog to ask must come back as an error and not as a crash.
    window = nullptr;
    EXPECT_FALSE(runImport().ok());
}

TEST_F(ImportTest, ASecondImportWaitsForTheFirstDialogToClose) {
    context.holdOpen = true;
    // Both threads get this one pick, so whichever import comes later finds a duplicate and the
    // library ends with one track.
    context.picks = {source("one.wav", readFile(fixturePath("plain.wav")))};
    std::thread first([&] { (void)runImport(); });
    // The second thread starts only once the first dialog is known to be up; otherwise either
    // could be the one holding the lock.
    ASSERT_TRUE(context.waitForDialogs(1));
    std::thread second([&] { (void)runImport(); });
    // The second call must be parked on the import lock, not in a second dialog.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(context.dialogsOpen.load(), 1);
    context.release();
    first.join();
    second.join();
    // Looks back over the whole run, including the time after the release when the second dialog
    // opens.
    EXPECT_EQ(context.mostDialogsOpenAtOnce.load(), 1);
    EXPECT_EQ(libraryTracks(*library).size(), 1u);
}

TEST_F(ImportTest, AnOldCoverFileIsReplacedWhole) {
    std::string bytes = readFile(fixturePath("tagged.mp3"));
    std::string id = sha256Hex(bytes);
    // Long and, below, with a wider mode: writing a shorter cover into the existing file would
    // leave a tail of x and the old permissions.
    writeFile(stored(id + ".cover"), std::string(100000, 'x'));
    ::chmod(stored(id + ".cover").c_str(), 0644);
    ASSERT_TRUE(importFile(*library, fixturePath("tagged.mp3")).value());
    EXPECT_TRUE(readFile(stored(id + ".cover")) == readFile(fixturePath("tagged.mp3.expected-cover")));
    EXPECT_EQ(modeOf(stored(id + ".cover")), 0600u);
}

// Ways for the final steps to fail: each leaves the library as it was (or, for
// the cover, adds the track without one) and no temporary file behind.
TEST_F(ImportTest, FailedSaveRemovesTheStoredFiles) {
    std::string bytes = readFile(fixturePath("tagged.mp3"));
    std::string id = sha256Hex(bytes);
    // Folders in the journal's and the index's places make both ways of
    // saving the new track fail: the journal's append, then the index's rename.
    fs::create_directories(stored("library.journal/blocker"));
    // A file can't be renamed over a folder, and the entry inside also keeps a plain rmdir from
    // clearing the way.
    fs::create_directories(stored("library.json/blocker"));
    auto added = importFile(*library, fixturePath("tagged.mp3"));
    EXPECT_FALSE(added.ok());
    EXPECT_TRUE(libraryTracks(*library).empty());
    // The tagged song has a cover, so both files are checked: neither may stay behind without a
    // track in the list.
    EXPECT_FALSE(fs::exists(stored(id + ".mp3")));
    EXPECT_FALSE(fs::exists(stored(id + ".cover")));
    expectNoTemporaryFiles();
}

TEST_F(ImportTest, FailedRenameLeavesTheLibraryUnchanged) {
    std::string bytes = readFile(fixturePath("plain.wav"));
    // Occupies the exact name the stored audio needs, its content hash plus .wav, so the file
    // can't be moved into place.
    fs::create_directories(stored(sha256Hex(bytes) + ".wav/blocker"));
    auto added = importFile(*library, fixturePath("plain.wav"));
    EXPECT_FALSE(added.ok());
    EXPECT_TRUE(libraryTracks(*library).empty());
    EXPECT_FALSE(fs::exists(stored("library.json")));
    expectNoTemporaryFiles();
}

TEST_F(ImportTest, UnwritableCoverAddsTheTrackWithoutCover) {
    std::string bytes = readFile(fixturePath("tagged.mp3"));
    fs::create_directories(stored(sha256Hex(bytes) + ".cover/blocker"));
    auto added = importFile(*library, fixturePath("tagged.mp3"));
    ASSERT_TRUE(added.ok()) << added.error().message;
    ASSERT_EQ(libraryTracks(*library).size(), 1u);
    // An empty Art keeps the list from promising a picture that was never stored. The title still
    // comes from the tags, so only the cover is lost.
    EXPECT_EQ(libraryTracks(*library)[0].Art, "");
    EXPECT_EQ(libraryTracks(*library)[0].Title, "Morning Tide");
    expectIndexMatchesMemory();
    expectNoTemporaryFiles();
}

TEST_F(ImportTest, MissingLibraryFolderFailsWithoutCreatingAnything) {
    // Removed after the library was opened, so the import works with an open library whose folder
    // is gone and must not bring it back.
    fs::remove_all(root);
    auto added = importFile(*library, fixturePath("plain.wav"));
    EXPECT_FALSE(added.ok());
    EXPECT_FALSE(fs::exists(root));
}

// Two importFile calls with the same content at the same moment: the second
// duplicate check under the write lock must catch whichever comes second.
TEST_F(ImportTest, ConcurrentImportsOfTheSameContentAddItOnce) {
    // Whether the two calls really collide depends on timing, so the race is repeated. The round
    // number in the bytes gives each round a new ID, and the filler gives the threads more work to
    // overlap in.
    for (int round = 0; round < 20; ++round) {
        std::string bytes = "round " + std::to_string(round) + std::string(300000, 'r');
        std::string a = source("a" + std::to_string(round) + ".mp3", bytes);
        std::string b = source("b" + std::to_string(round) + ".mp3", bytes);
        // Each thread writes only its own result and both are read after the joins, so no lock is
        // needed.
        Result<bool> first = false, second = false;
        std::thread one([&] { first = importFile(*library, a); });
        std::thread two([&] { second = importFile(*library, b); });
        one.join();
        two.join();
        ASSERT_TRUE(first.ok() && second.ok());
        // Exactly one call may report an addition; both true would mean a double entry, both false
        // a lost song.
        EXPECT_NE(first.value(), second.value()) << "round " << round;
    }
    EXPECT_EQ(libraryTracks(*library).size(), 20u);
    expectIndexMatchesMemory();
    expectNoTemporaryFiles();
}

// An import of many files while readers list the library and a remover takes
// out tracks that were there before: no import is lost, readers see a list
// that only grows by the imported tracks, and the index ends equal to memory.
TEST_F(ImportTest, ImportRunsBesideLibraryAndRemove) {
    constexpr int seeded = 8, imported = 24;
    // A fixed seed gives the same file contents on every run, leaving thread timing as the only
    // variation.
    std::mt19937 random(7);
    auto randomBytes = [&](std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    };
    std::vector<std::string> seededIds;
    for (int i = 0; i < seeded; ++i) {
        std::string path = source("seed" + std::to_string(i) + ".mp3", randomBytes(50000));
        ASSERT_TRUE(importFile(*library, path).value());
        // New tracks go to the end of the list, so the last one is the file just imported.
        seededIds.push_back(libraryTracks(*library).back().ID);
    }
    std::vector<std::string> picks;
    for (int i = 0; i < imported; ++i) picks.push_back(source("new" + std::to_string(i) + ".mp3", randomBytes(200000)));

    std::atomic<bool> done{false};
    std::atomic<int> readerFaults{0};
    std::thread reader([&] {
        std::size_t newestSeen = 0;
        while (!done) {
            auto tracks = libraryTracks(*library);
            std::size_t importedSeen = 0;
            for (const auto& track : tracks)
                if (track.Title.rfind("new", 0) == 0) ++importedSeen;
            // The titles starting with "new" leave the removed seeds out of the count. Nothing
            // removes imported tracks, so a snapshot with fewer than the one before means that one
            // was lost or hidden.
            if (importedSeen < newestSeen) ++readerFaults;
            newestSeen = importedSeen;
        }
    });
    std::thread remover([&] {
        for (const auto& id : seededIds) {
            if (!removeTrack(*library, id).ok()) ++readerFaults;
            // Spreads the eight removals over at least 16 ms, so that they are likely to fall
            // between steps of the running import.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    context.picks = picks;
    auto result = runImport();
    // Both threads are joined before the first fatal assertion, since leaving the test with one
    // still running would end the whole process. The reader stops last, so it watches until
    // imports and removals are over.
    remover.join();
    done = true;
    reader.join();

    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().Added, imported);
    EXPECT_EQ(readerFaults.load(), 0);
    auto tracks = libraryTracks(*library);
    ASSERT_EQ(tracks.size(), static_cast<std::size_t>(imported));
    // Pick order must survive the removals that shifted positions meanwhile: new0 comes first and
    // new23 last.
    for (int i = 0; i < imported; ++i) EXPECT_EQ(tracks[i].Title, "new" + std::to_string(i));
    for (const auto& id : seededIds) EXPECT_FALSE(fs::exists(stored(id + ".mp3")));
    expectIndexMatchesMemory();
    expectNoTemporaryFiles();
}

}  // namespace
}  // namespace orvina

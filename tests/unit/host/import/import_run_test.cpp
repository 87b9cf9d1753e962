// Imports of folders and drops: what a walk takes and what it counts as
// failed (with the path and the reason), the "orvina:import" events from
// started to finished, the library's deltas (each one durable when it is
// told), grouping, cancel, and the clean-up and adoption at the next start.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/digest.h"
#include "host/import/import.h"
#include "host/import/recovery.h"
#include "host/library/library_index.h"
#include "tests/support/audio_fixtures.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using importtest::fixturePath;
using importtest::namesStartingWith;
using importtest::readFile;
using importtest::TemporaryFolder;
using importtest::writeFile;

// Both dialogs answer with their picks; the last title is kept.
class DialogContext : public ImportDialogs {
public:
    std::vector<std::string> files, folders;
    std::string lastTitle;
    Result<std::vector<std::string>> openFiles(const std::string& title,
                                               const std::vector<ImportFileTypes>&) override {
        lastTitle = title;
        return files;
    }
    Result<std::vector<std::string>> openFolders(const std::string& title) override {
        lastTitle = title;
        return folders;
    }
};

void makeSocket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

class FolderImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = library.path() + "/Orvina Music";
        auto opened = openLibrary(root);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        folder = std::move(opened.value());
        control.report = [this](const nlohmann::json& payload) { events.push_back(payload); };
    }

    std::string source(const std::string& relative) const { return sources.path() + "/" + relative; }
    void put(const std::string& relative, const std::string& bytes) {
        fs::create_directories(fs::path(source(relative)).parent_path());
        writeFile(source(relative), bytes);
    }

    std::vector<std::string> titles() {
        std::vector<std::string> list;
        for (const auto& track : libraryTracks(*folder)) list.push_back(track.Title);
        return list;
    }

    // library.json, once an import has finished, holds exactly the memory list.
    void expectIndexIsTheLibrary() { expectIndexIsTheLibrary(*folder); }
    static void expectIndexIsTheLibrary(LibraryFolder& library) {
        EXPECT_EQ(readFile(library.root + "/library.json"), encodeLibraryIndex(libraryTracks(library)));
        EXPECT_FALSE(fs::exists(library.root + "/library.journal"));
        EXPECT_TRUE(namesStartingWith(library.root, ".import-").empty());
        EXPECT_TRUE(namesStartingWith(library.root, ".library-").empty());
    }

    // Every event has the contract's keys; started comes first, finished last,
    // the counts only grow, and done never passes seen.
    void expectWellFormedEvents() {
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front()["phase"], "started");
        EXPECT_EQ(events.back()["phase"], "finished");
        int lastDone = 0, lastAdded = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const auto& event = events[i];
            SCOPED_TRACE(event.dump());
            for (const char* key : {"seen", "done", "added", "duplicate", "failed", "skipped"})
                ASSERT_TRUE(event[key].is_number());
            ASSERT_TRUE(event["current"].is_string());
            ASSERT_TRUE(event["cancelled"].is_boolean());
            if (i > 0 && i + 1 < events.size()) {
                EXPECT_EQ(event["phase"], "progress");
            }
            EXPECT_EQ(event.contains("failures"), i + 1 == events.size());
            EXPECT_LE(event["done"].get<int>(), event["seen"].get<int>());
            EXPECT_GE(event["done"].get<int>(), lastDone);
            EXPECT_GE(event["added"].get<int>(), lastAdded);
            EXPECT_LE(event["added"].get<int>() + event["duplicate"].get<int>() + event["failed"].get<int>() +
                          event["skipped"].get<int>(),
                      event["done"].get<int>());
            lastDone = event["done"];
            lastAdded = event["added"];
        }
        const auto& finished = events.back();
        EXPECT_EQ(finished["done"], finished["added"].get<int>() + finished["duplicate"].get<int>() +
                                        finished["failed"].get<int>() + finished["skipped"].get<int>());
    }

    TemporaryFolder library, sources, outside;
    std::string root;
    std::unique_ptr<LibraryFolder> folder;
    std::mutex importMu;
    ImportControl control;
    std::vector<nlohmann::json> events;
    DialogContext dialogs;
};

TEST_F(FolderImportTest, AFolderTypedIntoTheFilesDialogIsWalked) {
    put("Music/Artist/Album One/02 Second.flac", readFile(fixturePath("tagged.flac")));
    put("Music/Artist/Album One/01 First.mp3", readFile(fixturePath("tagged.mp3")));
    put("Music/Artist/Album Two/Plain.wav", readFile(fixturePath("plain.wav")));
    put("Music/Artist/Album Two/cover.jpg", "not audio");
    put("Music/notes.txt", "not audio");
    put("Music/.hidden/secret.mp3", readFile(fixturePath("tagged.ogg")));
    put("Music/.dotted.mp3", readFile(fixturePath("tagged.ogg")));
    put("Music/Empty.ogg", "");
    // Links lead out of the chosen folder: neither is followed.
    writeFile(outside.path() + "/far.mp3", readFile(fixturePath("tagged.m4a")));
    fs::create_directories(outside.path() + "/Far Album");
    writeFile(outside.path() + "/Far Album/far.wav", readFile(fixturePath("tagged.wav")));
    fs::create_symlink(outside.path() + "/far.mp3", source("Music/link to file.mp3"));
    fs::create_symlink(outside.path() + "/Far Album", source("Music/link to folder"));
    // Entries that look like audio but cannot be imported.
    ASSERT_EQ(::mkfifo(source("Music/pipe.mp3").c_str(), 0600), 0);
    makeSocket(source("Music/socket.mp3"));

    dialogs.files = {source("Music"), fixturePath("tagged.aac")};
    auto result = importFromDialog(*folder, importMu, &dialogs, &control);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(nlohmann::json(result.value()), nlohmann::json::parse(R"({"added":4,"duplicate":0,"failed":3})"));
    // Library order is walk order: folders and files by name, then the next pick.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Morning Tide", "Copper Rain", "Plain", "Signal Fire"}));

    expectWellFormedEvents();
    std::map<std::string, std::string> failures;
    for (const auto& failure : events.back()["failures"]) failures[failure["path"]] = failure["reason"];
    ASSERT_EQ(failures.size(), 3u) << events.back().dump();
    EXPECT_EQ(failures[source("Music/Empty.ogg")], "file must be a regular audio file under 750 MiB");
    EXPECT_EQ(failures[source("Music/pipe.mp3")], "file must be a regular audio file under 750 MiB");
    EXPECT_EQ(failures[source("Music/socket.mp3")],
              "open " + source("Music/socket.mp3") + ": no such device or address");
    // Every file passed over is seen, the skipped ones too, which the
    // finished event lists and sums up; the album's picture is not one of them.
    EXPECT_EQ(events.back()["seen"], 10);
    EXPECT_EQ(events.back()["skipped"], 3);
    EXPECT_EQ(events.back()["skips"], nlohmann::json::parse(R"([
        {"path": ")" + source("Music/link to file.mp3") + R"(", "reason": "a link, which the import does not follow"},
        {"path": ")" + source("Music/link to folder") + R"(", "reason": "a link, which the import does not follow"},
        {"path": ")" + source("Music/notes.txt") + R"(", "reason": "not audio"}])"));
    EXPECT_EQ(events.back()["skipGroups"], nlohmann::json::parse(R"([
        {"group": "links not followed", "count": 2, "kinds": [".mp3", "link to folder"]},
        {"group": "not audio", "count": 1, "kinds": [".txt"]}])"));
    // The folder's picture is no picture: the song beside it goes without, and the notice says why.
    EXPECT_EQ(events.back()["notes"], nlohmann::json::parse(R"([{"path": ")" +
                                                            source("Music/Artist/Album Two/cover.jpg") +
                                                            R"(", "note": "folder picture left out: not a JPEG, PNG, GIF or WebP picture"}])"));
    EXPECT_EQ(events.back()["cancelled"], false);
    expectIndexIsTheLibrary();
}

TEST_F(FolderImportTest, FolderChooserImportsEveryChosenFolder) {
    put("A/one.mp3", readFile(fixturePath("tagged.mp3")));
    put("B/Deep/er/two.wav", readFile(fixturePath("plain.wav")));
    put("B/again.mp3", readFile(fixturePath("tagged.mp3")));
    dialogs.folders = {source("A"), source("B"), source("missing")};
    auto result = importFoldersFromDialog(*folder, importMu, &dialogs, &control);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(dialogs.lastTitle, "Add folders to Orvina");
    EXPECT_EQ(nlohmann::json(result.value()), nlohmann::json::parse(R"({"added":2,"duplicate":1,"failed":1})"));
    expectWellFormedEvents();
    ASSERT_EQ(events.back()["failures"].size(), 1u);
    EXPECT_EQ(events.back()["failures"][0]["path"], source("missing"));

    // A cancelled chooser imports nothing and tells nothing.
    events.clear();
    dialogs.folders = {};
    auto cancelled = importFoldersFromDialog(*folder, importMu, &dialogs, &control);
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(nlohmann::json(cancelled.value()), nlohmann::json::parse(R"({"added":0,"duplicate":0,"failed":0})"));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(importFoldersFromDialog(*folder, importMu, nullptr, &control).ok());
}

TEST_F(FolderImportTest, DropsImportLikePicksAndRefusalsImportNothing) {
    put("Dropped/x.mp3", readFile(fixturePath("tagged.mp3")));
    put("y.wav", readFile(fixturePath("plain.wav")));
    put("z.flac", readFile(fixturePath("numbers.flac")));
    // Each listed song says which file it came from, a relative pick made whole.
    std::map<std::string, std::string> sourceOf;
    control.listed = [&](const std::vector<ImportedSong>& songs) {
        for (const auto& song : songs) sourceOf[song.id] = song.sourcePath;
    };
    const fs::path before = fs::current_path();
    fs::current_path(sources.path());
    auto result =
        importDropped(*folder, importMu, DroppedItems{{source("Dropped"), source("y.wav"), "z.flac"}, false}, &control);
    fs::current_path(before);
    EXPECT_EQ(result.Added, 3);
    expectWellFormedEvents();
    std::set<std::string> sourcePaths;
    for (const auto& track : libraryTracks(*folder)) sourcePaths.insert(sourceOf[track.ID]);
    EXPECT_EQ(sourcePaths, (std::set<std::string>{source("Dropped/x.mp3"), source("y.wav"), source("z.flac")}));

    events.clear();
    for (const DroppedItems& refused : {DroppedItems{{}, true}, DroppedItems{{}, false}}) {
        auto none = importDropped(*folder, importMu, refused, &control);
        EXPECT_EQ(none.Added + none.Duplicate + none.Failed, 0);
    }
    ASSERT_EQ(events.size(), 2u);
    for (const auto& event : events) {
        EXPECT_EQ(event["phase"], "refused");
        EXPECT_EQ(event["message"], refusedDropMessage);
        EXPECT_EQ(event["added"], 0);
    }
    EXPECT_EQ(libraryTracks(*folder).size(), 3u);
}

// The process's end: an import that begins after the stop is cancelled
// before its first file, whoever starts it.
TEST_F(FolderImportTest, AfterTheStopImportsBeginCancelled) {
    put("Late/x.mp3", readFile(fixturePath("tagged.mp3")));
    control.stop();
    auto dropped = importDropped(*folder, importMu, DroppedItems{{source("Late")}, false}, &control);
    EXPECT_EQ(dropped.Added, 0);
    EXPECT_TRUE(libraryTracks(*folder).empty());
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(events.back()["cancelled"].get<bool>()) << events.back();
}

// Without a tag reader every way in refuses before anything is picked or
// copied, and says why, rather than listing songs named after their files.
TEST_F(FolderImportTest, WithoutATagReaderNothingIsImportedAndTheRefusalSaysWhy) {
    put("Dropped/x.mp3", readFile(fixturePath("tagged.mp3")));
    const std::string reason = "cannot read tags: the tag reader /gone/orvina-tag-reader is missing";
    control.tagReaderReady = [&reason] { return Result<void>(makeError(reason)); };
    dialogs.files = {source("Dropped/x.mp3")};
    dialogs.folders = {source("Dropped")};
    auto files = importFromDialog(*folder, importMu, &dialogs, &control);
    auto folders = importFoldersFromDialog(*folder, importMu, &dialogs, &control);
    auto dropped = importDropped(*folder, importMu, DroppedItems{{source("Dropped")}, false}, &control);
    ASSERT_TRUE(files.ok());
    ASSERT_TRUE(folders.ok());
    for (const ImportResult& result : {files.value(), folders.value(), dropped})
        EXPECT_EQ(nlohmann::json(result), nlohmann::json::parse(R"({"added":0,"duplicate":0,"failed":0})"));
    EXPECT_EQ(dialogs.lastTitle, "");  // no dialog was shown
    ASSERT_EQ(events.size(), 3u);
    for (const auto& event : events) {
        EXPECT_EQ(event["phase"], "refused");
        EXPECT_EQ(event["message"], "Cannot read tags: the tag reader /gone/orvina-tag-reader is missing");
    }
    EXPECT_TRUE(libraryTracks(*folder).empty());
    EXPECT_TRUE(namesStartingWith(root, ".import-").empty());
}

// Each delta is told once its tracks are durable: a fresh reader of the
// folder (the next start) already lists them. Together the deltas are the library.
TEST_F(FolderImportTest, DeltasAreDurableWhenToldAndGroupedOverTime) {
    std::mt19937 random(3);
    for (int i = 0; i < 30; ++i) put("Many/" + std::to_string(100 + i) + ".mp3", randomBytes(random, 4000));

    // One group per file, then one group for the whole import.
    for (auto interval : {std::chrono::milliseconds(0), std::chrono::milliseconds(60000)}) {
        SCOPED_TRACE(interval.count());
        auto opened = openLibrary(library.path() + "/grouped-" + std::to_string(interval.count()));
        ASSERT_TRUE(opened.ok());
        LibraryFolder& grouped = *opened.value();
        std::vector<LibraryDelta> deltas;
        int notDurable = 0;
        grouped.onChange = [&](const LibraryDelta& delta) {
            deltas.push_back(delta);
            auto reader = openLibrary(grouped.root);
            for (const auto& track : delta.added)
                if (!reader.ok() || findTrack(*reader.value(), track.ID) < 0) ++notDurable;
        };
        ImportTiming timing;
        timing.groupInterval = interval;
        ImportRun run(grouped, {}, {}, timing);
        run.importPicked({source("Many")});
        EXPECT_EQ(run.finish().Added, 30);
        EXPECT_EQ(deltas.size(), interval.count() == 0 ? 30u : 1u);
        EXPECT_EQ(notDurable, 0);
        std::vector<Track> told;
        for (const auto& delta : deltas) told.insert(told.end(), delta.added.begin(), delta.added.end());
        EXPECT_EQ(told, libraryTracks(grouped));
        expectIndexIsTheLibrary(grouped);
    }
}

TEST_F(FolderImportTest, ProgressIsRateLimitedAndCancelKeepsWhatWasImported) {
    std::mt19937 random(5);
    for (int i = 0; i < 40; ++i) put("Set/" + std::to_string(100 + i) + ".ogg", randomBytes(random, 2000));

    auto cancel = CancelToken::create();
    // Told with the library's lock held, so it counts instead of asking the library.
    std::size_t listed = 0;
    folder->onChange = [&](const LibraryDelta& delta) {
        listed += delta.added.size();
        if (listed >= 12) cancel->cancel();
    };
    std::vector<std::chrono::steady_clock::time_point> progressTimes;
    ImportTiming timing;
    timing.groupInterval = std::chrono::milliseconds(0);
    timing.progressInterval = std::chrono::milliseconds(20);
    ImportRun run(
        *folder,
        [&](const nlohmann::json& payload) {
            events.push_back(payload);
            if (payload["phase"] == "progress") progressTimes.push_back(std::chrono::steady_clock::now());
        },
        cancel, timing);
    auto started = std::chrono::steady_clock::now();
    run.importPicked({source("Set")});
    auto result = run.finish();
    auto elapsed = std::chrono::steady_clock::now() - started;

    // Cancelled while the twelfth file was listed: it stays, nothing follows.
    EXPECT_EQ(result.Added, 12);
    EXPECT_EQ(libraryTracks(*folder).size(), 12u);
    expectWellFormedEvents();
    EXPECT_EQ(events.back()["cancelled"], true);
    EXPECT_GE(events.back()["seen"].get<int>(), 12);
    // Timed here, as each report arrives: the import reads its clock before
    // it builds the payload, which takes a varying few microseconds.
    constexpr auto building = std::chrono::milliseconds(1);
    for (std::size_t i = 1; i < progressTimes.size(); ++i)
        EXPECT_GE(progressTimes[i] - progressTimes[i - 1], timing.progressInterval - building);
    EXPECT_LE(progressTimes.size(), static_cast<std::size_t>(elapsed / timing.progressInterval) + 1);
    expectIndexIsTheLibrary();
    folder->onChange = nullptr;

    // Without a running import, cancel does nothing; the next import runs whole.
    control.cancel();
    auto again = importDropped(*folder, importMu, DroppedItems{{source("Set")}, false}, &control);
    EXPECT_EQ(again.Added + again.Duplicate, 40);
}

TEST_F(FolderImportTest, NextStartAdoptsOrphansAndDiscardsTornOnes) {
    const std::string tagged = readFile(fixturePath("tagged.mp3"));
    const std::string id = sha256Hex(tagged);
    writeFile(root + "/" + id + ".mp3", tagged);
    // A file cut short by a power cut: named by a digest its bytes do not have.
    const std::string tornId = sha256Hex("the whole file");
    writeFile(root + "/" + tornId + ".flac", "the who");
    writeFile(root + "/.import-leftover", "x");

    auto reopened = openLibrary(root);
    ASSERT_TRUE(reopened.ok());
    auto report = recoverLibrary(*reopened.value());
    ASSERT_TRUE(report.ok()) << report.error().message;
    EXPECT_EQ(report.value().adopted, 1);
    EXPECT_EQ(report.value().discarded, 1);
    EXPECT_EQ(report.value().temporariesRemoved, 1);
    auto tracks = libraryTracks(*reopened.value());
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0], (Track{id, "Morning Tide", tracks[0].Artist, tracks[0].Album, ".mp3", "image/jpeg"}));
    EXPECT_FALSE(tracks[0].Artist.empty());
    EXPECT_TRUE(readFile(root + "/" + id + ".cover") == readFile(fixturePath("tagged.mp3.expected-cover")));
    EXPECT_FALSE(fs::exists(root + "/" + tornId + ".flac"));
    EXPECT_EQ(readFile(root + "/library.json"), encodeLibraryIndex(tracks));
}

// A child imports folders and writes down every id it is told was added;
// it is killed at a random moment. The next start must list every id it
// wrote down, with its whole file, read an index that is not torn, adopt the
// files that were put in place but never listed, and leave no temporaries.
TEST(ImportCrashSafety, AKilledImportLosesNoReportedFileAndTearsNothing) {
    constexpr int rounds = 12;
    constexpr int newFilesPerRound = 40;
    constexpr int longestRunMicroseconds = 400'000;
    TemporaryFolder home, sources;
    const std::string root = home.path() + "/Orvina Music";
    const std::string reportPath = home.path() + "/reported";
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> delay(0, longestRunMicroseconds);
    const std::vector<std::string> tagged = {"tagged.mp3", "tagged.flac", "tagged.ogg", "tagged.m4a", "tagged.wav"};
    int killed = 0, adopted = 0, reportedTotal = 0;

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string batch = sources.path() + "/Batch " + std::to_string(100 + round);
        fs::create_directories(batch);
        for (int i = 0; i < newFilesPerRound; ++i)
            writeFile(batch + "/" + std::to_string(100 + i) + ".mp3", randomBytes(random, 3000 + random() % 20000));
        if (round < static_cast<int>(tagged.size()))
            writeFile(batch + "/" + tagged[round], readFile(fixturePath(tagged[round])));
        ::unlink(reportPath.c_str());

        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // As the app starts: open, clean up, then import.
            auto opened = openLibrary(root);
            if (!opened.ok() || !recoverLibrary(*opened.value()).ok()) ::_exit(3);
            int report = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            opened.value()->onChange = [report](const LibraryDelta& delta) {
                for (const auto& track : delta.added) {
                    std::string line = track.ID + "\n";
                    if (::write(report, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
                }
            };
            ImportTiming timing;
            timing.groupInterval = std::chrono::milliseconds(random() % 20);
            ImportRun run(*opened.value(), {}, {}, timing);
            run.importPicked({sources.path()});
            run.finish();
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 0) << "child failed with " << WEXITSTATUS(status);
        killed += WIFSIGNALED(status) ? 1 : 0;

        std::vector<std::string> reported;
        std::string lines = readFile(reportPath);
        for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
            reported.push_back(lines.substr(start, end - start));

        auto opened = openLibrary(root);
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        LibraryFolder& library = *opened.value();
        for (const auto& id : reported) EXPECT_GE(findTrack(library, id), 0) << "reported but lost: " << id;
        auto recovered = recoverLibrary(library);
        ASSERT_TRUE(recovered.ok()) << recovered.error().message;
        adopted += recovered.value().adopted;
        reportedTotal += static_cast<int>(reported.size());

        auto tracks = libraryTracks(library);
        for (const auto& id : reported) EXPECT_GE(findTrack(library, id), 0) << "lost in recovery: " << id;
        for (const auto& track : tracks)
            ASSERT_EQ(sha256Hex(readFile(root + "/" + track.ID + track.Ext)), track.ID) << track.Title;
        for (const auto& entry : fs::directory_iterator(root)) {
            std::string name = entry.path().filename().string();
            EXPECT_FALSE(name.rfind(".import-", 0) == 0 || name.rfind(".library-", 0) == 0) << name;
            if (name.size() > 64 && isSha256Hex(name.substr(0, 64)) && name.substr(64) != ".cover") {
                EXPECT_GE(findTrack(library, name.substr(0, 64)), 0) << "orphan left: " << name;
            }
        }
        EXPECT_FALSE(fs::exists(root + "/library.journal"));
        if (!tracks.empty()) {
            EXPECT_EQ(readFile(root + "/library.json"), encodeLibraryIndex(tracks));
        }
    }
    // How hard the rounds hit, for whoever reads the log.
    std::printf("killed during %d of %d rounds; %d tracks reported, %d orphans adopted\n", killed, rounds,
                reportedTotal, adopted);
}

}  // namespace
}  // namespace orvina

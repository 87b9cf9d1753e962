// Music folders kept in sync, with real file-system notifications in a
// temporary folder and quick timings: a new file, a changed one, a deleted
// one (kept, or removed when the listener asked), a burst of 500 files each
// imported once, a watched folder removed, a restart that reads nothing
// unchanged again, and the settings' rules.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "common/base/digest.h"
#include "host/music_folders/music_folders.h"
#include "tests/support/test_files.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using testing::writeFile;

// Drives MusicFolders against a real directory and library, then polls the library and the
// described folder states until the expected result shows. Notifications and imports arrive in
// their own time, so the tests wait with eventually() and use this limit only to give up. A song
// is recognised by the SHA-256 of its file's bytes, which lets a test name it by the seed that
// made it. The last two tests need no watcher: they check the rules for joining folders and the
// two saved files.
constexpr auto patience = std::chrono::seconds(60);

// A small WAV file whose samples carry `seed`: one digest per seed.
std::string wavBytes(int seed) {
    auto le32 = [](std::uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    std::string samples(2000, '\0');
    // Seed 1 gives 131, 133, 135 and so on, cut to a byte. The pattern alone repeats for seeds
    // 1792 apart, such as 1 and 1793; the decimal seed written over the start keeps those apart
    // too.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>((seed * 131 + i * (seed % 7 + 1)) & 0xff);
    std::string tail = std::to_string(seed);
    samples.replace(0, tail.size(), tail);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, plus the samples. The strings with zero bytes need their
    // explicit length, or they would end at the first zero. At 16000 bytes a second, 2000 bytes
    // last an eighth of a second.
    return "RIFF" + le32(36 + 2000) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) +
           le32(16000) + std::string("\x02\x00\x10\x00", 4) + "data" + le32(2000) + samples;
}

// Waits until `test` holds.
template <class Test>
bool eventually(Test test) {
    auto until = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < until) {
        if (test()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more look after the deadline, so a change during the last sleep still counts.
    return test();
}

// Holds all that a MusicFolders object is given, and outlives it: members are destroyed in reverse
// order, so `folders` goes first, before the library, the mutexes and the lists its callbacks
// write to. Keep it declared last.
struct Fixture {
    TemporaryFolder folder;
    std::string music = folder.file("Music");
    std::unique_ptr<LibraryFolder> library;
    std::mutex importMu;
    ImportControl imports;
    // Atomic because the test reads and resets it while an import may be reporting from another
    // thread.
    std::atomic<int> importsStarted{0};
    std::mutex heardMu;
    std::vector<nlohmann::json> heard;
    std::unique_ptr<MusicFolders> folders;

    Fixture() {
        fs::create_directories(music);
        library = std::move(openLibrary(folder.file("library")).value());
        imports.report = [this](const nlohmann::json& payload) {
            if (payload["phase"] == "started") ++importsStarted;
        };
    }
    void start() {
        MusicFolderOptions options;
        options.startDelay = std::chrono::milliseconds(0);
        options.watchTiming = {std::chrono::milliseconds(250), std::chrono::milliseconds(3000)};
        // No delay at the start and no settling time, so the tests wait for little besides the
        // watch timing above.
        options.settle = std::chrono::milliseconds(0);
        options.suggested = [] { return std::string(); };
        folders = std::make_unique<MusicFolders>(*library, importMu, imports,
                                                 [this](const nlohmann::json& payload) {
                                                     std::lock_guard lock(heardMu);
                                                     heard.push_back(payload);
                                                 },
                                                 options);
        folders->start();
    }
    // As a restart: the library and the folders opened anew.
    void restart() {
        // The old object must go before the library it was given is replaced. When a test has
        // already reset it, this does nothing.
        folders.reset();
        library = std::move(openLibrary(folder.file("library")).value());
        start();
    }
    std::size_t songs() const { return libraryTracks(*library).size(); }
    // Looks the song up by the digest of the same bytes song() writes; a negative index means it
    // is not in the library.
    bool listed(int seed) const { return findTrack(*library, sha256Hex(wavBytes(seed))) >= 0; }
    std::string stateOf(const std::string& path) {
        // Kept in a named variable because the loop walks a part of it; a temporary would be gone
        // before the first step.
        const nlohmann::json described = folders->describe();
        for (const auto& entry : described["folders"])
            if (entry["path"] == path) return entry["state"].get<std::string>();
        return "";
    }
    void song(const std::string& name, int seed) { writeFile(music + "/" + name, wavBytes(seed)); }
};

TEST(MusicFolders, NewChangedAndDeletedFiles) {
    Fixture fixture;
    fixture.song("old.wav", 1);
    fixture.start();
    ASSERT_TRUE(fixture.folders->add(fixture.music).ok());
    ASSERT_TRUE(eventually([&] { return fixture.listed(1); }));
    // Waits for the watch to stand, so that the files written next are noticed as changes and not
    // by the first look at the folder.
    ASSERT_TRUE(eventually([&] { return fixture.stateOf(fixture.music) == "watching"; }));

    // The directory is made after the watch began, so new subfolders have to be followed as well.
    fs::create_directories(fixture.music + "/Album");
    fixture.song("Album/new.wav", 2);
    EXPECT_TRUE(eventually([&] { return fixture.listed(2); }));

    // Changed: the new bytes are a song of their own; the old one stays while removal is off.
    fixture.song("old.wav", 3);
    EXPECT_TRUE(eventually([&] { return fixture.listed(3); }));
    EXPECT_TRUE(fixture.listed(1));

    // Deleted, removal off: the library keeps its copy.
    fs::remove(fixture.music + "/Album/new.wav");
    // Nothing happening cannot be waited for. This file is written after the deletion, so once it
    // is listed the folder has been looked at since, and song 2 still being there means something.
    fixture.song("marker.wav", 4);
    ASSERT_TRUE(eventually([&] { return fixture.listed(4); }));
    EXPECT_TRUE(fixture.listed(2));

    // Removal on: a deleted file's song goes, and the page hears how many.
    ASSERT_TRUE(fixture.folders->setRemoveDeleted(true).ok());
    fs::remove(fixture.music + "/marker.wav");
    EXPECT_TRUE(eventually([&] { return !fixture.listed(4); }));
    // A changed file's earlier song goes too, now.
    fixture.song("old.wav", 5);
    // Both conditions stand in one poll because the new song may be listed before the earlier one
    // is removed.
    EXPECT_TRUE(eventually([&] { return fixture.listed(5) && !fixture.listed(3); }));
    std::lock_guard lock(fixture.heardMu);
    // Payloads without the field count as 0; the match needs one that reports exactly one removed
    // song.
    EXPECT_TRUE(std::any_of(fixture.heard.begin(), fixture.heard.end(),
                            [](const nlohmann::json& payload) { return payload.value("removed", 0) == 1; }));
}

TEST(MusicFolders, ABurstOf500FilesIsImportedOnceEach) {
    Fixture fixture;
    fixture.start();
    ASSERT_TRUE(fixture.folders->add(fixture.music).ok());
    ASSERT_TRUE(eventually([&] { return fixture.stateOf(fixture.music) == "watching"; }))
        << fixture.folders->describe().dump();
    fs::create_directories(fixture.music + "/burst");
    // Seeds 100 to 599 give 500 different digests, so the library must grow to exactly 500 songs.
    for (int n = 0; n < 500; ++n) fixture.song("burst/song" + std::to_string(n) + ".wav", 100 + n);
    ASSERT_TRUE(eventually([&] { return fixture.songs() == 500; }));
    // Leaves time for late import runs, so that they are included in both checks below.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(fixture.songs(), 500u);
    // A handful of import runs at most, not one per file.
    EXPECT_LE(fixture.importsStarted.load(), 4) << "import runs";
    std::printf("500 files came in %d import runs\n", fixture.importsStarted.load());
}

TEST(MusicFolders, ARestartReadsNothingUnchangedAndFindsWhatChangedMeanwhile) {
    Fixture fixture;
    for (int n = 0; n < 5; ++n) fixture.song("s" + std::to_string(n) + ".wav", 10 + n);
    fixture.start();
    ASSERT_TRUE(fixture.folders->add(fixture.music).ok());
    ASSERT_TRUE(eventually([&] { return fixture.songs() == 5; }));
    // The listener removes one song from the library; its file stays.
    ASSERT_TRUE(removeTrack(*fixture.library, sha256Hex(wavBytes(12))).ok());

    // Closed before the file is written, so no watch can see it and the look at the next start has
    // to find it.
    fixture.folders.reset();
    fixture.song("while-closed.wav", 20);
    fixture.importsStarted = 0;
    fixture.restart();
    ASSERT_TRUE(eventually([&] { return fixture.listed(20); }));
    // One run for the one new file; a run for the four unchanged songs or the removed one would
    // raise the count.
    EXPECT_EQ(fixture.importsStarted.load(), 1);
    EXPECT_FALSE(fixture.listed(12));

    fixture.importsStarted = 0;
    fixture.restart();
    // The look made at the start must be over, or its work could mix with the rescan whose result
    // is checked.
    ASSERT_TRUE(fixture.folders->waitUntilIdle(patience));
    auto rescanned = fixture.folders->rescan();
    ASSERT_TRUE(rescanned.ok());
    EXPECT_EQ(rescanned.value().Added, 0);
    EXPECT_EQ(fixture.importsStarted.load(), 0);
    // Five songs, less the one removed, plus the one added while closed.
    EXPECT_EQ(fixture.songs(), 5u);
}

TEST(MusicFolders, AFolderRemovedWhileWatchedIsMissingAndItsSongsStay) {
    Fixture fixture;
    fixture.song("a.wav", 30);
    fixture.start();
    // Removal is on, the harder case: a folder that vanishes must not be taken for the deletion of
    // each file in it.
    ASSERT_TRUE(fixture.folders->setRemoveDeleted(true).ok());
    ASSERT_TRUE(fixture.folders->add(fixture.music).ok());
    ASSERT_TRUE(eventually([&] { return fixture.listed(30) && fixture.stateOf(fixture.music) == "watching"; }));
    fs::remove_all(fixture.music);
    EXPECT_TRUE(eventually([&] { return fixture.stateOf(fixture.music) == "missing"; }));
    ASSERT_TRUE(fixture.folders->rescan().ok());
    EXPECT_TRUE(fixture.listed(30));
    EXPECT_EQ(fixture.stateOf(fixture.music), "missing");

    // Back again, it is watched once looked at.
    fs::create_directories(fixture.music);
    fixture.song("b.wav", 31);
    ASSERT_TRUE(fixture.folders->rescan().ok());
    // Checked without waiting, so rescan() has to finish its imports before it returns.
    EXPECT_TRUE(fixture.listed(31));
    EXPECT_EQ(fixture.stateOf(fixture.music), "watching");
}

TEST(MusicFolderSettings, WhichFoldersMayJoin) {
    TemporaryFolder folder;
    fs::create_directories(folder.file("Music/Jazz"));
    fs::create_directories(folder.file("library"));
    writeFile(folder.file("file.txt"), "x");
    MusicFolderSettings settings;
    settings.folders = {folder.file("Music")};
    const std::string library = folder.file("library");
    struct Case {
        std::string path;
        bool accepted;
    } cases[] = {
        {folder.file("Music/Jazz"), false},
        {folder.path(), false},  // holds the library and the music folder
        {folder.file("Music"), false},
        {folder.file("library"), false},
        {folder.file("file.txt"), false},
        {folder.file("nowhere"), false},
        {"relative/path", false},
    };
    // The refused paths lie inside a chosen folder, around one or equal to one, are the library
    // itself, or are not an existing absolute directory.
    for (const auto& testCase : cases)
        EXPECT_EQ(checkNewMusicFolder(settings, testCase.path, library).ok(), testCase.accepted) << testCase.path;
    fs::create_directories(folder.file("Other"));
    // The trailing slash must be dropped from the accepted path, so that one folder has one
    // spelling in the settings.
    auto accepted = checkNewMusicFolder(settings, folder.file("Other") + "/", library);
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted.value(), folder.file("Other"));

    settings.folders.push_back(accepted.value());
    settings.removeDeleted = true;
    ASSERT_TRUE(saveMusicFolderSettings(folder.file("settings.json"), settings).ok());
    EXPECT_EQ(readMusicFolderSettings(folder.file("settings.json")), settings);
    // The closing brace is absent, so this is not JSON; the reader gives the default settings and
    // no error.
    writeFile(folder.file("bad.json"), "{\"folders\": [1, \"relative\"], \"removeDeleted\": \"yes\"");
    EXPECT_EQ(readMusicFolderSettings(folder.file("bad.json")), MusicFolderSettings{});
}

TEST(ImportState, KeepsEveryPathAsItIs) {
    TemporaryFolder folder;
    ImportState state;
    // Tabs and line ends separate the fields and entries of the state file, so a path holding both
    // must be written in another form and come back unchanged.
    const std::string odd = "/music/tab\there/new\nline é.wav";
    // The second number is above 2^53, so a detour through a double could lose its last digits.
    state.put(odd, SourceFile{12, 1'700'000'000'123'456'789, std::string(64, 'a')});
    state.put("/music/b.wav", SourceFile{1, 2, std::string(64, 'b')});
    ASSERT_TRUE(state.save(folder.file("state")).ok());
    ImportState read = ImportState::read(folder.file("state"));
    ASSERT_NE(read.find(odd), nullptr);
    EXPECT_EQ(*read.find(odd), (SourceFile{12, 1'700'000'000'123'456'789, std::string(64, 'a')}));
    EXPECT_EQ(read.sourcesWithin("/music").size(), 2u);
    EXPECT_TRUE(read.usesId(std::string(64, 'b')));
    // The first line has a letter where a number belongs and a short id; the second is whole. One
    // entry left means a bad line is skipped without losing the rest.
    writeFile(folder.file("damaged"), "12\tx\tabc\tfile:///a\n1\t2\t" + std::string(64, 'c') + "\tfile:///ok\n");
    EXPECT_EQ(ImportState::read(folder.file("damaged")).size(), 1u);
}

}  // namespace
}  // namespace orvina

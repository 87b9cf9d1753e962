// Files, folders and playlist files handed over to the import: songs by id in
// the order given (those already in the library too), a playlist of the songs
// its file names that exist with its missing entries counted, and playlists
// written from the library's copies that import back as the same songs.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/base/digest.h"
#include "common/base/file_uri.h"
#include "host/import/import.h"
#include "host/playlists/playlist_files.h"
#include "tests/support/test_files.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using testing::writeFile;

// A small WAV file whose samples carry `seed`, so that each has its own digest.
std::string wavBytes(int seed) {
    auto le32 = [](std::uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
        return bytes;
    };
    std::string samples(4000, static_cast<char>(seed));
    return "RIFF" + le32(36 + 4000) + "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(8000) +
           le32(16000) + std::string("\x02\x00\x10\x00", 4) + "data" + le32(4000) + samples;
}

struct Fixture {
    TemporaryFolder folder;
    std::unique_ptr<LibraryFolder> library;
    std::mutex importMu;
    ImportControl control;
    std::vector<ImportedPlaylist> told;

    Fixture() {
        library = std::move(openLibrary(folder.file("library")).value());
        fs::create_directories(folder.file("music/album"));
        for (int n = 1; n <= 4; ++n) writeFile(song(n), wavBytes(n));
        control.playlist = [this](const ImportedPlaylist& playlist) { told.push_back(playlist); };
    }
    std::string song(int n) const { return folder.file("music/album/song" + std::to_string(n) + ".wav"); }
    std::string id(int n) const { return sha256Hex(wavBytes(n)); }
    HandedOver open(const std::vector<std::string>& paths) {
        return importOpened(*library, importMu, paths, &control);
    }
};

TEST(HandedOver, SongsComeBackByIdInTheOrderGiven) {
    Fixture fixture;
    ASSERT_TRUE(importFile(*fixture.library, fixture.song(2)).ok());
    HandedOver outcome = fixture.open({fixture.song(3), fixture.song(2), fixture.folder.file("music/nothing.wav"),
                                       fixture.song(3)});
    EXPECT_EQ(outcome.ids, (std::vector<std::string>{fixture.id(3), fixture.id(2), fixture.id(3)}));
    EXPECT_EQ(outcome.missing, 1);
    EXPECT_EQ(libraryTracks(*fixture.library).size(), 2u);
}

TEST(HandedOver, APlaylistFileBringsInItsSongsAndCountsWhatIsMissing) {
    Fixture fixture;
    writeFile(fixture.folder.file("music/list.m3u"),
              "#EXTM3U\n#PLAYLIST:Evening\nalbum/song2.wav\n" + fileUri(fixture.song(1)) +
                  "\nalbum/gone.wav\nhttps://example.org/x.mp3\nalbum/song2.wav\n" + fixture.song(4) + "\n");
    HandedOver outcome = fixture.open({fixture.folder.file("music/list.m3u")});
    ASSERT_EQ(outcome.playlists.size(), 1u);
    const ImportedPlaylist& playlist = outcome.playlists[0];
    EXPECT_EQ(playlist.name, "Evening");
    EXPECT_EQ(playlist.ids, (std::vector<std::string>{fixture.id(2), fixture.id(1), fixture.id(4)}));
    EXPECT_EQ(playlist.entries, 6);
    EXPECT_EQ(playlist.missing, 2);
    ASSERT_EQ(fixture.told.size(), 1u);
    EXPECT_EQ(fixture.told[0].ids, playlist.ids);
    EXPECT_EQ(libraryTracks(*fixture.library).size(), 3u);
    // Played as handed over: the entry named twice plays twice.
    EXPECT_EQ(outcome.ids.size(), 4u);
}

TEST(HandedOver, AnUnreadablePlaylistIsAFailureWithItsReason) {
    Fixture fixture;
    writeFile(fixture.folder.file("music/broken.xspf"), "<playlist><trackList><track><location>x");
    ImportRun run(*fixture.library);
    HandedOver outcome = importHandedOver(run, {fixture.folder.file("music/broken.xspf"), fixture.song(1)});
    EXPECT_TRUE(outcome.playlists.empty());
    EXPECT_EQ(outcome.ids, (std::vector<std::string>{fixture.id(1)}));
    ASSERT_EQ(run.failures().size(), 1u);
    EXPECT_EQ(run.failures()[0].reason, "read playlist: a track is not closed");
}

// A playlist written with the library's copies' paths (as Export writes it),
// with one entry whose file has gone, imports back as the same songs.
TEST(HandedOver, ExportedPlaylistsRoundTrip) {
    for (PlaylistFormat format : {PlaylistFormat::m3u, PlaylistFormat::xspf}) {
        Fixture fixture;
        HandedOver first = fixture.open({fixture.song(3), fixture.song(1), fixture.song(2)});
        ASSERT_EQ(first.ids.size(), 3u);
        std::vector<PlaylistSong> songs;
        for (const auto& id : first.ids) songs.push_back({fixture.library->root + "/" + id + ".wav", id, "", "", 0});
        songs.push_back({fixture.folder.file("library/" + std::string(64, 'a') + ".wav"), "gone", "", "", 0});
        const bool m3u = format == PlaylistFormat::m3u;
        std::string path = fixture.folder.file(m3u ? "out.m3u8" : "out.xspf");
        writeFile(path, m3u ? writeM3u8("Round", songs) : writeXspf("Round", songs));

        HandedOver back = fixture.open({path});
        ASSERT_EQ(back.playlists.size(), 1u) << path;
        EXPECT_EQ(back.playlists[0].name, "Round");
        EXPECT_EQ(back.playlists[0].ids, first.ids);
        EXPECT_EQ(back.playlists[0].missing, 1);
        EXPECT_EQ(libraryTracks(*fixture.library).size(), 3u);
    }
}

}  // namespace
}  // namespace orvina

// What an import makes of the formats GStreamer plays and of the pictures
// beside songs: each format's file listed with its tags and cover, or
// skipped with the reason when the player could not play it; a folder's
// picture by each of its names, in any case, checked as an embedded cover
// is; and a song whose tag reader died, read again at once and, should that
// fail too, listed for a reading at the next start.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/import/folder_picture.h"
#include "host/import/import_run.h"
#include "host/tags/tag_worker.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/image_fixtures.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;
using importtest::fixturePath;
using importtest::readFile;
using importtest::TemporaryFolder;
using importtest::writeFile;

struct ImportFormatsTest : ::testing::Test {
    void SetUp() override {
        auto opened = openLibrary(library.path() + "/Orvina Music");
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        folder = std::move(opened.value());
    }
    std::string source(const std::string& relative) const { return sources.path() + "/" + relative; }
    void put(const std::string& relative, const std::string& bytes) {
        fs::create_directories(fs::path(source(relative)).parent_path());
        writeFile(source(relative), bytes);
    }
    // Imports the picks and gives the finished event.
    nlohmann::json import(const std::vector<std::string>& picks,
                          const std::function<void(ImportRun&)>& setUp = {}) {
        nlohmann::json finished;
        ImportRun run(*folder, [&](const nlohmann::json& payload) {
            if (payload["phase"] == "finished") finished = payload;
        });
        run.onListed([&](const std::vector<ImportedSong>& songs) { listed.insert(listed.end(), songs.begin(), songs.end()); });
        if (setUp) setUp(run);
        run.importPicked(picks);
        run.finish();
        return finished;
    }
    std::optional<Track> trackTitled(const std::string& title) {
        for (const auto& track : libraryTracks(*folder))
            if (track.Title == title) return track;
        return std::nullopt;
    }
    std::string cover(const Track& track) { return readFile(folder->root + "/" + track.ID + ".cover"); }

    TemporaryFolder library, sources;
    std::unique_ptr<LibraryFolder> folder;
    std::vector<ImportedSong> listed;
};

TEST_F(ImportFormatsTest, EveryFormatIsListedWithItsTagsAndCoverOrSkippedWithTheReason) {
    auto formats = nlohmann::json::parse(readFile(fixturePath("formats/formats.json")))["files"];
    nlohmann::json finished = import({fixturePath("formats")});
    int streamed = 0;
    for (const auto& fixture : formats) {
        SCOPED_TRACE(fixture["file"].get<std::string>());
        auto track = trackTitled(fixture["title"]);
        if (!fixture["streamed"].get<bool>()) {
            EXPECT_FALSE(track);
            continue;
        }
        ++streamed;
        ASSERT_TRUE(track);
        EXPECT_EQ(track->Artist, fixture["artist"].get<std::string>());
        EXPECT_EQ(track->Album, fixture["album"].get<std::string>());
        EXPECT_EQ(track->Ext, fs::path(fixture["file"].get<std::string>()).extension().string());
        EXPECT_EQ(track->Art, fixture["art"].get<std::string>());
        EXPECT_TRUE(cover(*track) == readFile(fixturePath("formats/" + fixture["cover"].get<std::string>())));
    }
    EXPECT_EQ(finished["added"], streamed);
    // Monkey's Audio is skipped with the reason; formats.json is no audio;
    // the expected covers are no pictures by their names.
    std::map<std::string, std::string> skips;
    for (const auto& skip : finished["skips"]) skips[fs::path(skip["path"].get<std::string>()).filename()] = skip["reason"];
    EXPECT_EQ(skips["tagged.ape"], "Monkey's Audio files cannot be played: GStreamer reads them only from a local file, "
                                   "and the player streams its songs");
    EXPECT_EQ(skips["formats.json"], "not audio");
    EXPECT_EQ(finished["failed"], 0) << finished.dump();
    EXPECT_EQ(finished["seen"], finished["done"]);
    for (const auto& song : listed) EXPECT_TRUE(song.tagsRead);
}

TEST_F(ImportFormatsTest, AFileWithoutItsDecoderIsSkippedWithTheReasonNotImported) {
    put("Album/song.wv", readFile(fixturePath("formats/tagged.wv")));
    put("Album/song.mp3", readFile(fixturePath("tagged.mp3")));
    nlohmann::json finished = import({source("Album")}, [](ImportRun& run) {
        run.checkDecodersWith([](std::string_view, std::string_view codec) {
            if (codec == "WavPack")
                return DecoderCheck{"no decoder for WavPack audio is installed (gstreamer1.0-plugins-good)",
                                    "no decoder installed"};
            return DecoderCheck{};
        });
    });
    EXPECT_EQ(finished["added"], 1);
    EXPECT_EQ(finished["skipped"], 1);
    EXPECT_EQ(finished["skips"][0]["reason"], "no decoder for WavPack audio is installed (gstreamer1.0-plugins-good)");
    EXPECT_EQ(finished["skipGroups"], nlohmann::json::parse(R"([{"group": "no decoder installed", "count": 1, "kinds": [".wv"]}])"));
    EXPECT_EQ(libraryTracks(*folder).size(), 1u);
    // Nothing of the skipped file is left in the library folder.
    for (const auto& entry : fs::directory_iterator(folder->root))
        EXPECT_FALSE(entry.path().extension() == ".wv") << entry.path();
}

// The songs of a folder without embedded pictures ("plain.wav" is one).
TEST_F(ImportFormatsTest, AFoldersPictureByEachNameAndCaseWithTheChecksOfACover) {
    const std::string jpeg = readFile(fixturePath("embedded.jpg"));
    const std::string png = readFile(fixturePath("embedded.png"));
    const std::string plain = readFile(fixturePath("plain.wav"));
    struct Case {
        std::vector<std::pair<std::string, std::string>> pictures;  // name and bytes
        std::string taken;   // the name whose bytes the song gets; empty for none
        std::string note;    // what the import says of a picture left out
    } cases[] = {
        {{{"cover.jpg", jpeg}}, "cover.jpg", ""},
        {{{"Folder.JPEG", jpeg}}, "Folder.JPEG", ""},
        {{{"FRONT.png", png}}, "FRONT.png", ""},
        {{{"album.jpg", jpeg}}, "album.jpg", ""},
        {{{"AlbumArt.Png", png}}, "AlbumArt.Png", ""},
        {{{".folder.jpg", jpeg}}, ".folder.jpg", ""},
        // The names in their order, whatever the folder's.
        {{{"front.png", png}, {"folder.jpg", jpeg}, {"cover.png", png}}, "cover.png", ""},
        // No such name: the folder's one picture, of any accepted type; two are no choice.
        {{{"scan 01.jpg", jpeg}}, "scan 01.jpg", ""},
        {{{"scan 01.jpg", jpeg}, {"scan 02.png", png}}, "", ""},
        // A named picture that fails the checks is left out, with the reason; the next name stands in.
        {{{"cover.jpg", "not a picture"}}, "", "folder picture left out: not a JPEG, PNG, GIF or WebP picture"},
        {{{"cover.png", testing::pngHeader(24000, 24000, 1000)}, {"folder.jpg", jpeg}}, "folder.jpg",
         "folder picture left out: 24,000 × 24,000 pixels, more than 16,000,000"},
        {{{"cover.jpg", jpeg + std::string(6'291'456, '\0')}}, "", "folder picture left out: the picture is larger than 6 MiB"},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string album = "Album " + std::to_string(++number);
        SCOPED_TRACE(album);
        // Each song's bytes differ, so that none is a duplicate of another.
        put(album + "/song.wav", plain + std::string(static_cast<std::size_t>(number), '\0'));
        for (const auto& [name, bytes] : c.pictures) put(album + "/" + name, bytes);
        nlohmann::json finished = import({source(album)});
        ASSERT_EQ(finished["added"], 1) << finished.dump();
        const Track track = libraryTracks(*folder).back();
        if (c.taken.empty()) {
            EXPECT_EQ(track.Art, "");
        } else {
            EXPECT_EQ(track.Art, readFile(source(album + "/" + c.taken)) == png ? "image/png" : "image/jpeg");
            EXPECT_TRUE(cover(track) == readFile(source(album + "/" + c.taken)));
        }
        if (c.note.empty()) {
            EXPECT_TRUE(finished["notes"].empty()) << finished["notes"].dump();
        } else {
            ASSERT_EQ(finished["notes"].size(), 1u) << finished["notes"].dump();
            EXPECT_EQ(finished["notes"][0]["note"], c.note);
        }
    }
    // A picture picked on its own is no album's picture: it is skipped as not audio.
    nlohmann::json picked = import({source("Album 1/cover.jpg")});
    EXPECT_EQ(picked["skipped"], 1);
    EXPECT_EQ(picked["skips"][0]["reason"], "not audio");
    // An embedded picture comes first.
    put("Embedded/song.mp3", readFile(fixturePath("tagged.mp3")));
    put("Embedded/cover.png", png);
    import({source("Embedded")});
    EXPECT_TRUE(cover(libraryTracks(*folder).back()) == readFile(fixturePath("tagged.mp3.expected-cover")));
}

// The reader's retry itself is TagReaderRetry's (tests/unit/host/tags).
TEST_F(ImportFormatsTest, ASongWhoseTagReaderDiedTwiceIsListedForAReadingAtTheNextStart) {
    put("one.mp3", readFile(fixturePath("tagged.mp3")));
    put("two.flac", readFile(fixturePath("tagged.flac")));
    import({source("one.mp3"), source("two.flac")}, [&](ImportRun& run) {
        run.readTagsWith([&](int fd) {
            TrackTagRead read = readTrackTagsRetrying(fd);
            if (read.tags.title == "Copper Rain") return TrackTagRead{TagReadOutcome::readerFailed, {}};
            return read;
        });
    });
    auto tracks = libraryTracks(*folder);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].Title, "Morning Tide");
    EXPECT_EQ(tracks[1].Title, "two");  // its file name, until the next start reads it
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(listed[0].tagsRead);
    EXPECT_FALSE(listed[1].tagsRead);
}

}  // namespace
}  // namespace orvina

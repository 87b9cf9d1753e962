// The page's library in pieces: every track once, in order, with its texts
// exactly; and a list that changes between pieces still given whole.
#include "host/library/library_answer.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/library/library_folder.h"

namespace orvina {
namespace {

namespace fs = std::filesystem;

// Checks that LibraryColumns gives out a library as one-line JSON pieces from which the track list
// can be rebuilt. The fixture opens a library in a temporary folder, add commits tracks to it
// through LibraryChange, and tracksOf turns a piece back into Track values. The first call of next
// yields the song count alone, so both tests take that line before they parse any piece. They
// clear the line before each further call.
struct ColumnsFixture : ::testing::Test {
    std::string root;
    std::unique_ptr<LibraryFolder> library;

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "orvina-columns-XXXXXX").string();
        // mkdtemp fills in the X characters inside pattern itself, so on success pattern is the
        // folder's real path.
        root = ::mkdtemp(pattern.data()) ? pattern : std::string();
        library = std::move(openLibrary(root).value());
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static Track song(int number, std::string title = "") {
        // 64 hex digits and the closing zero; song(10) gets an id of 63 zeros and an "a".
        char digest[65];
        std::snprintf(digest, sizeof digest, "%064x", number);
        return Track{digest, title.empty() ? "Song " + std::to_string(number) : title,
                     "Artist " + std::to_string(number % 3), number % 2 ? "Album" : "", ".mp3",
                     number % 4 ? "" : "image/png"};
    }

    // A failed ASSERT leaves only this helper; the calling test runs on.
    void add(std::vector<Track> tracks) { ASSERT_TRUE(LibraryChange(*library).add(std::move(tracks)).ok()); }

    // The tracks of one piece, as the page reads them.
    static std::vector<Track> tracksOf(const std::string& line) {
        auto piece = nlohmann::json::parse(line);
        std::vector<Track> tracks;
        // Artists, albums, extensions and cover types are numbers into this one table of texts;
        // ids and titles stand in the piece themselves.
        const auto& names = piece["names"];
        for (std::size_t i = 0; i < piece["ids"].size(); ++i)
            tracks.push_back(Track{piece["ids"][i], piece["titles"][i], names[piece["artists"][i].get<int>()],
                                   names[piece["albums"][i].get<int>()], names[piece["exts"][i].get<int>()],
                                   names[piece["arts"][i].get<int>()]});
        return tracks;
    }
};

TEST_F(ColumnsFixture, GivesEveryTrackOnceInOrderWithItsTexts) {
    std::vector<Track> tracks;
    for (int i = 0; i < 25; ++i) tracks.push_back(song(i));
    tracks[3].Title = "A <b> & \"c\" \\ \n\x01 \u2028 caf\u00e9 \U0001F3B5";
    tracks[4].Artist = std::string("bad\xff", 4);
    add(tracks);
    tracks[4].Artist = "bad\uFFFD";  // written as the index writes it

    // Ten tracks to a piece: 25 songs come as 10, 10 and 5, hence the three pieces expected below.
    LibraryColumns columns(*library, 10);
    std::string line;
    ASSERT_TRUE(columns.next(line));
    EXPECT_EQ(line, "{\"songs\":25}\n");
    std::vector<Track> given;
    std::size_t pieces = 0;
    for (line.clear(); columns.next(line); line.clear()) {
        ASSERT_EQ(line.back(), '\n');
        // Track 3 has a newline in its title, which must arrive escaped for this to hold.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line per piece";
        for (auto& t : tracksOf(line)) given.push_back(std::move(t));
        ++pieces;
    }
    EXPECT_EQ(pieces, 3u);
    EXPECT_EQ(given, tracks);
    EXPECT_TRUE(line.empty());
}

TEST_F(ColumnsFixture, AListThatChangesBetweenPiecesIsStillGivenWhole) {
    std::vector<Track> tracks;
    for (int i = 0; i < 30; ++i) tracks.push_back(song(i));
    add(tracks);

    struct Case {
        const char* name;
        int removed;   // the track removed after the first piece
        bool repeats;  // tracks of the first piece may come again
    } cases[] = {
        {"a removal of a track given", 2, false},
        {"a removal of a track not yet given", 20, false},
        {"a removal of the last track given", 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the same 30 songs, without the earlier case's removal and its song
        // 100.
        ASSERT_TRUE(LibraryChange(*library).replace(tracks).ok());
        LibraryColumns columns(*library, 10);
        std::string line;
        ASSERT_TRUE(columns.next(line));
        line.clear();
        ASSERT_TRUE(columns.next(line));
        std::vector<Track> given = tracksOf(line);
        ASSERT_EQ(given.size(), 10u);
        ASSERT_TRUE(removeTrack(*library, song(c.removed).ID).ok());
        // Joins the list after the first piece was given, and must still come in a later one.
        add({song(100)});
        for (line.clear(); columns.next(line); line.clear())
            for (auto& t : tracksOf(line)) given.push_back(std::move(t));

        std::vector<Track> now = libraryTracks(*library);
        std::vector<Track> firstOfEach;
        for (const auto& t : given)
            if (std::find(firstOfEach.begin(), firstOfEach.end(), t) == firstOfEach.end()) firstOfEach.push_back(t);
        if (!c.repeats) {
            EXPECT_EQ(firstOfEach.size(), given.size()) << "no track twice";
        }
        for (const auto& t : now)
            EXPECT_NE(std::find(given.begin(), given.end(), t), given.end()) << "never given: " << t.Title;
        // A track given and then removed, such as song 2, is rightly in given but not in now, so
        // it is dropped before the order is compared.
        std::erase_if(firstOfEach, [&](const Track& t) { return std::find(now.begin(), now.end(), t) == now.end(); });
        EXPECT_EQ(firstOfEach, now) << "in list order";
    }
}

}  // namespace
}  // namespace orvina

// The store the library is kept in, and library.json read straight into it:
// ids of every form found in constant time, texts kept exactly through
// removals, edits and the pool's rebuilding, and a table of hostile and odd
// index files, each read or refused as the tree decoder did.
#include "host/library/track_store.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/library/library_index.h"

namespace orvina {
namespace {

// Checks that the track store and the index decoder agree with a plain vector of Track values. One
// group of tests changes a store and its vector side by side and then compares rows, lookups and
// encoded bytes. The other decodes index text into a store and into a list, and expects the same
// tracks or the same error words from both. Lookups return a row's position, so removing a row
// shifts the answers for the rows behind it.
std::string hexId(char digit) { return std::string(64, digit); }

// The extension defaults to ".mp3", so decoding cases whose JSON has no extension must pass an
// empty one explicitly or the comparison fails.
Track track(std::string id, std::string title, std::string artist = "", std::string album = "",
            std::string ext = ".mp3", std::string art = "") {
    return Track{std::move(id), std::move(title), std::move(artist), std::move(album), std::move(ext), std::move(art)};
}

TEST(TrackStore, FindsEveryFormOfIdExactly) {
    TrackStore store;
    // The order matters: the assertions below name rows by position, 0 to 5. The digit 'a' appears
    // at 0 and 4 to show which duplicate wins.
    const std::vector<Track> tracks = {
        track(hexId('a'), "Digest"),
        track(hexId('A'), "Upper case: kept as text"),
        track("abc", "Short text id"),
        track("", "Empty id"),
        track(hexId('a'), "A repeated id"),
        track(hexId('b') + " ", "A digest and a space"),
    };
    for (const auto& t : tracks) ASSERT_TRUE(store.append(t));
    EXPECT_EQ(store.tracks(), tracks);
    EXPECT_EQ(store.find(hexId('a')), 0u);  // the first of a repeated id
    EXPECT_EQ(store.find(hexId('A')), 1u);
    EXPECT_EQ(store.find("abc"), 2u);
    EXPECT_EQ(store.find(""), 3u);
    EXPECT_EQ(store.find(hexId('b') + " "), 5u);
    // The stored id is these 64 characters plus a space, so a lookup that compared only the first
    // 64 would wrongly find row 5.
    EXPECT_EQ(store.find(hexId('b')), TrackStore::npos);
    EXPECT_EQ(store.find("ab"), TrackStore::npos);
    // Only the 64 lower-case hex digits have a digest form. The upper-case id has none, because
    // turning it into bytes would lose its case and make it equal to row 0.
    EXPECT_NE(store.view(0).digest, nullptr);
    EXPECT_EQ(store.view(1).digest, nullptr);
    EXPECT_TRUE(store.view(0).hasId(hexId('a')));
    EXPECT_FALSE(store.view(0).hasId(hexId('A')));

    // Taking out the first of a repeated id makes the second the one found.
    store.erase(0);
    // With row 0 gone the duplicate moves from 4 to 3 and "abc" from 2 to 1, so the lookup must
    // follow both the removal and the shift.
    EXPECT_EQ(store.find(hexId('a')), 3u);
    EXPECT_EQ(store.find("abc"), 1u);
    store.truncate(2);
    // Truncating to two rows leaves the upper-case id and "abc". The duplicate at 3 is cut off,
    // and its lookup entry must go with it.
    EXPECT_EQ(store.find(hexId('a')), TrackStore::npos);
    EXPECT_EQ(store.size(), 2u);
}

TEST(TrackStore, TextsSurviveEditsRemovalsAndTheRebuildingOfThePool) {
    TrackStore store;
    std::vector<Track> expected;
    for (int i = 0; i < 3000; ++i) {
        char digest[65];
        // Sixty-four zero-padded lower-case hex digits and the terminating NUL fill the 65 bytes
        // exactly, and each i gives a different id.
        std::snprintf(digest, sizeof digest, "%064x", i);
        expected.push_back(track(digest, "Title " + std::to_string(i), "Artist " + std::to_string(i % 7),
                                 i % 2 ? "Album \xE2\x99\xAB" : "", i % 3 ? ".mp3" : ".flac", i % 5 ? "" : "image/png"));
        ASSERT_TRUE(store.append(expected.back()));
    }
    // Enough edits and removals that the pool is rebuilt more than once.
    for (int round = 0; round < 4; ++round) {
        // Every second position is edited. Each round then removes one row, which shifts those
        // behind it, so the next round's even positions beyond the removal hold the rows this
        // round passed over.
        for (std::size_t i = 0; i < expected.size(); i += 2) {
            expected[i].Title += " (edit " + std::to_string(round) + ")";
            expected[i].Artist = "Someone new";
            ASSERT_TRUE(store.setTexts(i, expected[i]));
        }
        // Both sides lose the same position, 0, 10, 20 and then 30, and must stay in step for the
        // comparisons after the loop.
        store.erase(round * 10);
        expected.erase(expected.begin() + round * 10);
    }
    EXPECT_EQ(store.tracks(), expected);
    // The ids are unique, so each sampled id must be found at its present position, not the one it
    // had when appended.
    for (std::size_t i = 0; i < expected.size(); i += 97) EXPECT_EQ(store.find(expected[i].ID), i);
    EXPECT_EQ(encodeLibraryIndex(store), encodeLibraryIndex(expected));
}

// Index files as a damaged disk, another program or someone with an editor
// may leave them: each reads into the store exactly as into a list, or is
// refused with the words the tree decoder used.
TEST(LibraryIndexDecoding, HostileAndOddIndexFilesIntoTheStore) {
    const std::string id = hexId('c');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Track> expected;
        const char* error;  // null: read
    };
    const std::string deepInAnUnknownKey = R"([{"x":)" + std::string(100, '[') + std::string(100, ']') + "}]";
    // The outer list and the object are two levels, so 62 more lists reach exactly 64, the deepest
    // that is read. The 100 lists above make 102 and are refused.
    const std::string deepEnough = R"([{"x":)" + std::string(62, '[') + std::string(62, ']') + R"(,"title":"T"}])";
    // Byte offsets in the errors count from 0 and track numbers from 1. In "null null" the second
    // word starts at byte 5, and input cut short reports its own length, as with the 7 bytes of
    // the case cut off after a key. A null value leaves an earlier one standing, which is why
    // "two" survives the later "Title".
    const std::vector<Case> cases = {
        {"a byte order mark", "\xEF\xBB\xBF[{\"title\":\"T\"}]", {track("", "T", "", "", "", "")}, nullptr},
        {"an escaped key", R"([{"\u0069d":")" + id + R"("}])", {track(id, "", "", "", "", "")}, nullptr},
        {"the later of two keys wins, whatever their case", R"([{"title":"one","TITLE":"two","Title":null}])",
         {track("", "two", "", "", "", "")}, nullptr},
        {"a NUL in a title", R"([{"title":"a\u0000b"}])", {track("", std::string("a\0b", 3), "", "", "", "")}, nullptr},
        {"a title of a megabyte", "[{\"title\":\"" + std::string(1 << 20, 'x') + "\"}]",
         {track("", std::string(1 << 20, 'x'), "", "", "", "")}, nullptr},
        {"ids that are no digest stay as written", R"([{"id":"ABC"},{"id":"../x"}])",
         {track("ABC", "", "", "", "", ""), track("../x", "", "", "", "", "")}, nullptr},
        {"a repeated id stays twice", R"([{"id":")" + id + R"(","title":"1"},{"id":")" + id + R"(","title":"2"}])",
         {track(id, "1", "", "", "", ""), track(id, "2", "", "", "", "")}, nullptr},
        {"unknown keys of any kind", R"([{"n":-1.5e3,"b":false,"o":{"id":"x"},"a":[{"title":"y"}],"title":"T"}])",
         {track("", "T", "", "", "", "")}, nullptr},
        {"nesting within the limit", deepEnough, {track("", "T", "", "", "", "")}, nullptr},
        {"nesting past the limit inside an unknown key", deepInAnUnknownKey, {}, "JSON nested deeper than 64 levels"},
        {"a number too large inside an unknown key", R"([{"n":1e999}])", {}, "invalid JSON at byte 10"},
        {"a lone surrogate in a title", R"([{"title":"\ud800"}])", {}, "invalid JSON at byte 17"},
        {"a raw line end in a title", "[{\"title\":\"a\nb\"}]", {}, "invalid JSON at byte 12"},
        {"a text where a track goes", R"([{},"x"])", {}, "cannot read string as track 2"},
        {"a number where text goes, its key as written", R"([{},{"Title":7}])", {},
         "cannot read number as text in field \"Title\" of track 2"},
        {"a list where text goes", R"([{"art":[]}])", {}, "cannot read array as text in field \"art\" of track 1"},
        {"an error of the text wins over one of what it says", R"([{"title":7},)", {}, "invalid JSON at byte 13"},
        {"cut off after a key", R"([{"id":)", {}, "invalid JSON at byte 7"},
        {"cut off inside a text", R"([{"id":"ab)", {}, "invalid JSON at byte 10"},
        {"true at the top", "true", {}, "cannot read bool as a list of tracks"},
        {"null then more", "null null", {}, "invalid JSON at byte 5"},
    };
    for (const auto& c : cases) {
        TrackStore store;
        auto intoStore = decodeLibraryIndex(c.bytes, store);
        auto intoList = decodeLibraryIndex(c.bytes);
        if (c.error) {
            ASSERT_FALSE(intoStore.ok()) << c.name;
            EXPECT_EQ(intoStore.error().message, c.error) << c.name;
            ASSERT_FALSE(intoList.ok()) << c.name;
            EXPECT_EQ(intoList.error().message, c.error) << c.name;
            // A refused input is judged by its message alone; what the store holds after a failure
            // is not checked.
            continue;
        }
        ASSERT_TRUE(intoStore.ok()) << c.name << ": " << intoStore.error().message;
        ASSERT_TRUE(intoList.ok()) << c.name;
        EXPECT_EQ(store.tracks(), c.expected) << c.name;
        EXPECT_EQ(intoList.value(), c.expected) << c.name;
        EXPECT_EQ(encodeLibraryIndex(store), encodeLibraryIndex(c.expected)) << c.name;
    }
}

TEST(LibraryIndexDecoding, ManyTracksReadInOrder) {
    std::vector<Track> library;
    for (int i = 0; i < 20'000; ++i) {
        char digest[65];
        // The largest product, 19,999 * 7919 = 158,372,081, still fits an int, and the ids stay
        // distinct, so the lookup at the end has a single right answer.
        std::snprintf(digest, sizeof digest, "%064x", i * 7919);
        library.push_back(track(digest, "Song " + std::to_string(i), "Artist " + std::to_string(i % 300),
                                "Album " + std::to_string(i % 1200), ".mp3", i % 3 ? "" : "image/jpeg"));
    }
    const std::string bytes = encodeLibraryIndex(library);
    TrackStore store;
    auto decoded = decodeLibraryIndex(bytes, store);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    EXPECT_EQ(store.tracks(), library);
    // Encoding the decoded store must give back the input byte for byte, which also catches a
    // field that was lost or reordered on the way in.
    EXPECT_EQ(encodeLibraryIndex(store), bytes);
    EXPECT_EQ(store.find(library[12345].ID), 12345u);
}

}  // namespace
}  // namespace orvina

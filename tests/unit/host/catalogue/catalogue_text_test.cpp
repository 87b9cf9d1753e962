// The text rules of catalogue queries, and the decoding of the service's answer.
#include <gtest/gtest.h>

#include <vector>

#include "host/catalogue/audius_site.h"
#include "host/catalogue/catalogue.h"
#include "host/catalogue/catalogue_text.h"

namespace orvina {
namespace {

// White space is matched by whole code point, not by byte. U+00A0 is stored as C2 A0, so the last
// case puts a lone A0 in front and a lone C2 behind, and both must survive. That literal is split
// in two because a hex escape takes in all the hex digits after it, and the a and b of "ab" are
// hex digits too.
TEST(CatalogueText, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        const char* name;
        std::string input;
        std::string trimmed;
    } cases[] = {
        {"ascii blanks", " \t\r\n\v\fab \n", "ab"},
        {"no-break space and next line", "\u00A0\u0085ab\u00A0", "ab"},
        {"ideographic and thin spaces", "\u3000\u2009a b\u202F\u205F", "a b"},
        {"line and paragraph separators", "\u2028ab\u2029", "ab"},
        {"zero-width space is not white space", "\u200Bab", "\u200Bab"},
        {"inner white space stays", "a  b", "a  b"},
        {"only white space", " \u3000 ", ""},
        {"invalid bytes are never white space", "\xA0" "ab\xC2", "\xA0" "ab\xC2"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimWhiteSpace(c.input), c.trimmed) << c.name;
}

// A well-formed sequence counts once, while an ill-formed one counts once for each of its bytes.
// The cut-off E2 82 therefore gives 2, and the surrogate ED A0 80 gives 3 even though its bytes
// have the pattern of a three-byte sequence.
TEST(CatalogueText, CountsCodePointsAndEachInvalidByte) {
    struct Case {
        const char* name;
        std::string input;
        std::size_t count;
    } cases[] = {
        {"ascii", "abc", 3},
        {"two-byte", "\u00E9\u00E9", 2},
        {"four-byte", "\U0001F3B5", 1},
        {"lone continuation byte", "a\x80", 2},
        {"cut-off three-byte sequence", "\xE2\x82", 2},
        {"overlong slash", "\xC0\xAF", 2},
        {"surrogate half", "\xED\xA0\x80", 3},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(countCodePoints(c.input), c.count) << c.name;
}

TEST(CatalogueText, AcceptsOnlyElevenCharacterIds) {
    for (std::string id : {"abcdefghijk", "ABC_def-123", "___________"}) EXPECT_TRUE(isCatalogueId(id)) << id;
    // Several entries have exactly eleven bytes, so only the check of the characters can refuse
    // them: the leading blank, the final newline, the "!" and the NUL. The NUL entry needs its
    // length of 11 spelled out, since a plain literal would end after ten letters. The entry
    // ending in U+00E9 has eleven characters but twelve bytes.
    for (const std::string& id : std::vector<std::string>{"abcdefghij", "abcdefghijkl", "abcdefghijk ", " abcdefghij", "abcdefghij\n",
                           "audius:abc12", "abcdefghij!", "abcdefghij\u00E9", std::string("abcdefghij\0", 11)})
        EXPECT_FALSE(isCatalogueId(id)) << id;
}

TEST(CatalogueText, FormEncodesEveryByteButTheUnreservedOnes) {
    EXPECT_EQ(formParameter("q", "a b&c"), "q=a+b%26c");
    EXPECT_EQ(formParameter("q", "AZaz09-_.~"), "q=AZaz09-_.~");
    // A blank is written as a plus sign, so a real plus has to become %2B or the two could not be
    // told apart.
    EXPECT_EQ(formParameter("q", "+/?=#%"), "q=%2B%2F%3F%3D%23%25");
    // Encoding goes byte by byte with no check of the UTF-8: U+00E9 becomes its two bytes C3 A9,
    // and a stray FF passes through as %FF.
    EXPECT_EQ(formParameter("q", "\u00E9\xFF"), "q=%C3%A9%FF");
    // The explicit length of 3 keeps the NUL and the b, where a plain literal would stop after the
    // a.
    EXPECT_EQ(formParameter("q", std::string("a\0b", 3)), "q=a%00b");
}

TEST(CatalogueAnswer, DecodesTheTrackRecords) {
    // Keys match without regard to case, and the first match decides. In the "ITEMS" case the
    // later "items" holds a text, yet it is skipped and not refused. The long s is U+017F, bytes
    // C5 BF, which folds to a plain s, so that key also reads as "items".
    struct Case {
        const char* name;
        std::string body;
        nlohmann::json page;  // what the page receives
    } cases[] = {
        {"empty list", R"({"items":[]})", nlohmann::json::array()},
        {"no items", R"({})", nullptr},
        {"null items", R"({"items":null,"other":1})", nullptr},
        {"full record",
         R"({"items":[{"id":"abcdefghijk","title":"T","artist":"A","album":"L","cover":"https://c","mirrors":["m1","m2"]}]})",
         R"([{"id":"abcdefghijk","title":"T","artist":"A","album":"L","cover":"https://c","mirrors":["m1","m2"]}])"_json},
        {"album left out when empty, mirrors null when absent", R"({"items":[{"id":"x","album":""}]})",
         R"([{"id":"x","title":"","artist":"","cover":"","mirrors":null}])"_json},
        {"an empty mirror list stays a list", R"({"items":[{"mirrors":[]}]})",
         R"([{"id":"","title":"","artist":"","cover":"","mirrors":[]}])"_json},
        {"keys in any case, first match wins, unknown keys ignored",
         R"({"ITEMS":[{"Id":"one","ID":"two","TiTlE":"T","extra":{"deep":[1]}}],"items":"ignored"})",
         R"([{"id":"one","title":"T","artist":"","cover":"","mirrors":null}])"_json},
        {"unicode folding of the long s", "{\"item\xC5\xBF\":[{\"id\":\"x\"}]}",
         R"([{"id":"x","title":"","artist":"","cover":"","mirrors":null}])"_json},
        {"anything after the first value is ignored", R"({"items":[]} trailing {garbage)", nlohmann::json::array()},
        {"nulls leave fields empty", R"({"items":[null,{"title":null,"mirrors":[null]}]})",
         R"([{"id":"","title":"","artist":"","cover":"","mirrors":null},
             {"id":"","title":"","artist":"","cover":"","mirrors":[""]}])"_json},
    };
    for (const auto& c : cases) {
        auto decoded = decodeCatalogueAnswer(c.body);
        // ASSERT ends the test here because the next line reads the value, which a failed decoding
        // does not have.
        ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
        // The decoded value is optional: absent or null items give no list and reach the page as
        // null, while an empty list stays an empty array. The parentheses matter, as braces would
        // wrap the tracks in one more array.
        nlohmann::json page = decoded.value() ? nlohmann::json(*decoded.value()) : nlohmann::json(nullptr);
        EXPECT_EQ(page, c.page) << c.name;
    }
}

TEST(CatalogueAnswer, RefusesBodiesOfTheWrongShape) {
    // These calls pass no tally, and then a single bad entry refuses the whole body. The last case
    // lacks its closing brace: text after a complete value is tolerated, but an incomplete value
    // is not.
    struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        {"empty body", ""},
        {"not json", "<html>"},
        {"a list", R"([{"id":"x"}])"},
        {"a text", R"("items")"},
        {"null", "null"},
        {"items not a list", R"({"items":{"id":"x"}})"},
        {"a track that is a number", R"({"items":[1]})"},
        {"a title that is a number", R"({"items":[{"title":5}]})"},
        {"mirrors that are a text", R"({"items":[{"mirrors":"m"}]})"},
        {"a mirror that is a number", R"({"items":[{"mirrors":[1]}]})"},
        {"cut off before the object ends", R"({"items":[{"id":"x"})"},
    };
    for (const auto& c : cases) {
        auto decoded = decodeCatalogueAnswer(c.body);
        ASSERT_FALSE(decoded.ok()) << c.name;
        // Only the common prefix is pinned, so the wording of the detail after it may vary from
        // case to case.
        EXPECT_TRUE(decoded.error().message.starts_with("decode catalogue answer: ")) << decoded.error().message;
    }
}

TEST(CatalogueAnswer, OneMalformedEntryIsLeftOutAndCountedTheOthersKept) {
    // Handing in a tally changes the outcome: bad entries are dropped and counted, and the
    // decoding still succeeds.
    AnswerTally tally;
    auto decoded = decodeCatalogueAnswer(
        R"({"items":[{"id":"aaaaaaaaaaa","title":"One","artist":"A"},{"title":5},7,
                     {"id":"bbbbbbbbbbb","title":"Two","artist":"B","mirrors":[1]},
                     {"id":"ccccccccccc","title":"Three","artist":"C"}]})",
        &tally);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    ASSERT_TRUE(decoded.value().has_value());
    std::vector<std::string> titles;
    for (const auto& track : *decoded.value()) titles.push_back(track.Title);
    // "Two" is missing because one number among its mirrors spoils the whole track, not just that
    // mirror.
    EXPECT_EQ(titles, (std::vector<std::string>{"One", "Three"}));
    EXPECT_EQ(tally.entries, 5u);
    // The three are the entry with title 5, the bare number 7 and the track "Two".
    EXPECT_EQ(tally.malformed, 3u);
    // The first problem is kept, so the later two do not overwrite the message about the title.
    EXPECT_EQ(tally.firstProblem, "decode catalogue answer: \"title\" is number, not a string");
    // The same tally is passed again on purpose: its count must fall from 3 back to 0, which shows
    // that each decoding starts afresh and does not add up.
    auto empty = decodeCatalogueAnswer(R"({"items":[]})", &tally);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(tally.malformed, 0u);
}

TEST(AudiusSite, OnlySongPagesOnAudiusOpen) {
    // The second address shows that dots, tildes and percent escapes are allowed inside a path
    // segment.
    for (const char* page : {"https://audius.co/lunartides/night-drive-2131337", "https://audius.co/a_b/c.d~e%20f"})
        EXPECT_TRUE(audiusSongPage(page).ok()) << page;
    // Each address breaks one rule, such as the scheme, the exact host, a missing or empty path
    // segment, a ".." segment, a user name, a port, a query, a fragment or a raw blank. The second
    // one begins with the right host text, so comparing a prefix without the slash after it would
    // let it through.
    for (const char* other : {"http://audius.co/a/b", "https://audius.co.evil.example/a", "https://audius.co/",
                              "https://audius.co//evil.example/x", "https://audius.co/a/../../etc", "https://user@audius.co/a",
                              "https://audius.co:8443/a", "https://audius.co/a?b=c", "https://audius.co/a#b",
                              "https://audius.co/a b", "javascript:alert(1)", "file:///etc/passwd", ""})
        EXPECT_FALSE(audiusSongPage(other).ok()) << other;
}

}  // namespace
}  // namespace orvina

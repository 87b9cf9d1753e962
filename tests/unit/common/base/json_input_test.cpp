/*
 * Checks what parseJsonInput and parseOrderedJsonInput accept, build and report, and how
 * replaceLoneSurrogateEscapes rewrites text before it is parsed. Each input is a string, often
 * made by the two nesting helpers, and each parse gives either a value or an error whose message
 * is compared word for word or searched. With the default limits the 64th level of nesting is
 * accepted and the 65th refused; the size test passes limits of its own. Inputs with hundreds of
 * thousands of levels or keys make recursion by depth, or a search per key, show up as a crash or
 * a stall.
 */
#include "common/base/json_input.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace orvina {
namespace {

// A depth of 2 gives [[]]. The text is complete, valid JSON, so depth is the only ground for
// refusing it.
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A depth of 2 gives {"a":{"a":1}}. The innermost key needs some value, hence the 1.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

struct Case {
    const char* name;
    std::string input;
    JsonTrailing trailing;
    const char* error;  // null: accepted
};

TEST(JsonInput, AcceptsAndRefusesAsTheLimitsSay) {
    // Byte positions in the messages count from 0. In {"a":1} x the object fills bytes 0 to 6, the
    // space is byte 7 and the x is byte 8. The cut-off input is 10 bytes long, so its error stands
    // at byte 10, just past the end.
    const Case cases[] = {
        {"plain object", R"({"items":[{"id":"a","n":1.5,"t":true,"z":null}]})", JsonTrailing::reject, nullptr},
        {"64 levels of arrays", nestedArrays(64), JsonTrailing::reject, nullptr},
        {"65 levels of arrays", nestedArrays(65), JsonTrailing::reject, "JSON nested deeper than 64 levels"},
        {"500,000 levels of arrays", nestedArrays(500'000), JsonTrailing::reject,
         "JSON nested deeper than 64 levels"},
        {"deep objects inside a member", "{\"pad\":" + nestedObjects(100'000) + ",\"items\":[]}",
         JsonTrailing::reject, "JSON nested deeper than 64 levels"},
        {"invalid UTF-8 in a string", "{\"a\":\"\xff\xfe\"}", JsonTrailing::reject, "invalid JSON at byte 6"},
        {"cut off", R"({"items":[)", JsonTrailing::reject, "invalid JSON at byte 10"},
        {"empty", "", JsonTrailing::reject, "invalid JSON: empty input"},
        {"trailing text refused", R"({"a":1} x)", JsonTrailing::reject, "invalid JSON at byte 8"},
        {"trailing text ignored", R"({"a":1} x)", JsonTrailing::ignore, nullptr},
    };
    for (const auto& c : cases) {
        auto parsed = parseJsonInput(c.input, {}, c.trailing);
        if (!c.error) {
            EXPECT_TRUE(parsed.ok()) << c.name << ": " << (parsed.ok() ? "" : parsed.error().message);
        } else {
            // Leaves the test before error() is read from a result that holds a value.
            ASSERT_FALSE(parsed.ok()) << c.name;
            EXPECT_EQ(parsed.error().message, c.error) << c.name;
        }
    }
}

TEST(JsonInput, BuildsTheSameValueAsTheLibrary) {
    std::string text = R"({"b":[1,2,{"c":"\u00e9\ud83c\udfb5"}],"a":{"x":[],"y":{}},"a":{"x":[true]},"n":-1e3})";
    auto parsed = parseJsonInput(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value(), nlohmann::json::parse(text));
}

TEST(JsonInput, RefusesInputOverTheSizeLimit) {
    // 2,002 bytes of otherwise valid JSON, so only the cap of 1,000 bytes can refuse it.
    auto parsed = parseJsonInput(std::string(2000, ' ') + "[]", JsonInputLimits{1000, 64});
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, "JSON input larger than 1000 bytes");
}

TEST(JsonInput, ErrorTextsNeverQuoteTheInput) {
    // \xc3 opens a two-byte UTF-8 sequence, but \x28 is a plain "(" and cannot continue it. The
    // parse therefore fails after the markup has already been read, when a message quoting the
    // nearby text would show it.
    auto parsed = parseJsonInput("[\"<script>\xc3\x28\"]");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message.find("script"), std::string::npos);
    EXPECT_EQ(parsed.error().message.find('\xc3'), std::string::npos);
}

TEST(JsonInput, ManyKeysInOneObject) {
    std::string text = "{";
    // The comma goes before every member but the first: "k0":0 and then ,"k1":1. That leaves no
    // trailing comma, which would make the text invalid.
    for (int i = 0; i < 300'000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    auto parsed = parseJsonInput(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().size(), 300'000u);
    EXPECT_EQ(parsed.value()["k299999"], 299'999);
}

TEST(JsonInput, OrderedValuesKeepEveryMemberInWrittenOrder) {
    auto parsed = parseOrderedJsonInput(R"({"b":1,"A":2,"b":3,"a":{"z":[],"y":null}})");
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.value().items()) keys.push_back(key);
    // Both "b" members must still be there, in their written places; a sorted or merging object
    // would give other keys.
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "A", "b", "a"}));
    EXPECT_EQ(parsed.value().dump(), R"({"b":1,"A":2,"b":3,"a":{"z":[],"y":null}})");

    // The ordered form obeys the same limits.
    auto deep = parseOrderedJsonInput("{\"x\":" + nestedArrays(200'000) + "}");
    // The enclosing object counts as a level too, so the limit is passed at the 64th bracket
    // inside it.
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().message, "JSON nested deeper than 64 levels");
}

TEST(JsonInput, OrderedValuesOfManyKeysCostTheirSize) {
    // 300,000 keys: an insertion that searched earlier keys would take minutes here.
    std::string text = "{";
    for (int i = 0; i < 300'000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    auto parsed = parseOrderedJsonInput(text);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value().size(), 300'000u);
    // Members keep their written order, so back() is the value of the last key written, k299999.
    EXPECT_EQ(parsed.value().back(), 299'999);
}

TEST(JsonInput, LoneSurrogateEscapesBecomeReplacementCharacters) {
    // These are raw literals: the function gets the six characters of each escape, not a decoded
    // character, and must return escapes as text too.
    const std::pair<std::string, std::string> cases[] = {
        {R"(["\ud83d"])", R"(["\ufffd"])"},                            // a high half alone
        {R"(["ab\ud83d"])", R"(["ab\ufffd"])"},                        // at the end of a text
        {R"(["\udc00x"])", R"(["\ufffdx"])"},                          // a low half alone
        {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])"},  // a lone half before a pair
        {R"(["\ud83c\udfb5"])", R"(["\ud83c\udfb5"])"},                // a pair stays
        {R"(["\\ud83d"])", R"(["\\ud83d"])"},                        // an escaped backslash, not an escape
        {R"({"\ud800":"\u00e9"})", R"({"\ufffd":"\u00e9"})"},          // keys too; other escapes stay
        {R"(["\ud83)", R"(["\ud83)"},                                 // cut off: left for the parser to refuse
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(replaceLoneSurrogateEscapes(input), expected) << input;
    }
    auto parsed = parseJsonInput(replaceLoneSurrogateEscapes(R"(["x\ud83d"])"));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed.value()[0], "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orvina

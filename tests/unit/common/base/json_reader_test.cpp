// The pull reader against the tree parser: for every input both accept, the
// reader's tokens build the same value; both refuse the same inputs in the
// same words; and it stays linear and bounded.
#include "common/base/json_reader.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvina {
namespace {

using Token = JsonReader::Token;

// The value the reader's tokens describe, or the reader's error.
Result<nlohmann::json> readWhole(std::string_view text, const JsonInputLimits& limits = {},
                                 JsonTrailing trailing = JsonTrailing::reject) {
    // Builds the tree without recursion. The stack "open" holds containers begun but not yet
    // ended, and "keys" holds names still waiting for their value. For {"a":{"b":1}} the keys grow
    // to a, b; the 1 takes b, and the finished inner object then takes a.
    JsonReader reader(text, limits, trailing);
    std::vector<nlohmann::json> open;
    std::vector<std::string> keys;
    nlohmann::json root;
    // Places a finished value: as the root when nothing is open, else in the innermost open
    // container.
    auto put = [&](nlohmann::json value) {
        if (open.empty()) {
            root = std::move(value);
        } else if (open.back().is_array()) {
            open.back().push_back(std::move(value));
        } else {
            // Assigning through the key lets a repeated key overwrite the earlier value, as the
            // tree parser does: {"a":1,"a":2} ends with 2. The key is then dropped so that the
            // enclosing object's pending key is on top again.
            open.back()[keys.back()] = std::move(value);
            keys.pop_back();
        }
    };
    for (;;) {
        Token token = reader.next();
        switch (token) {
            case Token::failed: return makeError(reader.error());
            case Token::end: return root;
            case Token::beginObject: open.push_back(nlohmann::json::object()); break;
            case Token::beginArray: open.push_back(nlohmann::json::array()); break;
            case Token::endObject:
            case Token::endArray: {
                // The container must leave the stack before put runs, or put would take it for its
                // own parent.
                nlohmann::json done = std::move(open.back());
                open.pop_back();
                put(std::move(done));
                break;
            }
            // Copied into a string because the key is needed after further calls of next(), when
            // the reader's text has moved on.
            case Token::key: keys.emplace_back(reader.text()); break;
            case Token::string: put(std::string(reader.text())); break;
            // Letting the library read the number's text gives it the same integer or
            // floating-point type as in the tree. The library throws on a number out of range, so
            // the reader has to refuse 1e400 before this point.
            case Token::number: put(nlohmann::json::parse(reader.text())); break;
            case Token::boolean: put(reader.boolean()); break;
            case Token::null: put(nullptr); break;
        }
    }
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonReader, AgreesWithTheTreeParser) {
    struct Case {
        const char* name;
        std::string input;
    };
    // No row states an expected outcome: whatever parseJsonInput does with the input is what the
    // reader must do.
    const Case cases[] = {
        {"plain object", R"({"items":[{"id":"a","n":1.5,"t":true,"f":false,"z":null}]})"},
        {"scalars at the top", R"("text")"},
        {"numbers", R"([0,-0,12,-3.25,1e5,1E+2,2.5e-3,12345678901234567890,1e-400])"},
        {"escapes", R"(["\"\\\/\b\f\n\r\t\u0000\u00e9\u2028\ud83c\udfb5"])"},
        {"raw UTF-8", "[\"Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5\"]"},
        {"a byte order mark", "\xEF\xBB\xBF[1]"},
        {"white space around", " \t\r\n[ 1 , { \"a\" : [ ] } ]\n"},
        {"repeated keys", R"({"a":1,"a":2})"},
        {"64 levels", nested(64)},
        {"65 levels", nested(65)},
        {"500,000 levels", nested(500'000)},
        {"invalid UTF-8", "{\"a\":\"\xff\xfe\"}"},
        {"an overlong form", "[\"\xc0\xaf\"]"},
        {"a surrogate in UTF-8", "[\"\xed\xa0\x80\"]"},
        {"cut off", R"({"items":[)"},
        {"cut off in a text", R"(["abc)"},
        {"cut off in an escape", R"(["\u00)"},
        {"empty", ""},
        {"only white space", "   "},
        {"trailing text", R"({"a":1} x)"},
        {"a raw control character", "[\"a\x01\"]"},
        {"a lone high surrogate", R"(["\ud83c"])"},
        {"a lone low surrogate", R"(["\udfb5"])"},
        {"a high surrogate before text", R"(["\ud83cx"])"},
        {"an unknown escape", R"(["\q"])"},
        {"a leading zero", "[01]"},
        {"a bare minus", "[-]"},
        {"a point without digits", "[1.]"},
        {"an exponent without digits", "[1e]"},
        {"a number too large", "[1e400]"},
        {"a misspelt literal", "[tru]"},
        {"a comma before the end", "[1,]"},
        {"a comma before the end of an object", R"({"a":1,})"},
        {"no colon", R"({"a" 1})"},
        {"a key that is no text", "{1:2}"},
        {"a closing that does not match", "[1}"},
        {"two values", "1 2"},
    };
    for (const auto& c : cases) {
        auto tree = parseJsonInput(c.input);
        auto pulled = readWhole(c.input);
        // Once both sides agree on success or failure, the branches below can read value() or
        // error() from either.
        ASSERT_EQ(pulled.ok(), tree.ok()) << c.name << ": " << (pulled.ok() ? tree.error().message : pulled.error().message);
        if (tree.ok()) {
            EXPECT_EQ(pulled.value(), tree.value()) << c.name;
        } else {
            EXPECT_EQ(pulled.error().message, tree.error().message) << c.name;
        }
    }
}

TEST(JsonReader, TrailingTextMayBeIgnoredAndSizeIsCapped) {
    auto ignored = readWhole(R"({"a":1} x)", {}, JsonTrailing::ignore);
    ASSERT_TRUE(ignored.ok()) << ignored.error().message;
    EXPECT_EQ(ignored.value(), nlohmann::json({{"a", 1}}));
    // 2,002 bytes against a cap of 1,000, the same input and the same words as for the tree
    // parser.
    auto large = readWhole(std::string(2000, ' ') + "[]", JsonInputLimits{1000, 64});
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error().message, "JSON input larger than 1000 bytes");
}

// A text without escapes is a view into the input; skipping passes over a
// whole value, however large, and a failure stays one.
TEST(JsonReader, TextsAreViewsAndValuesCanBeSkipped) {
    // Held in a named string declared before the reader, since the views returned by text() point
    // into its bytes.
    const std::string input = R"({"plain":"abc","skip":{"a":[1,{"b":[]}],"c":"d"},"escaped":"x\ty","after":true})";
    JsonReader reader(input);
    ASSERT_EQ(reader.next(), Token::beginObject);
    ASSERT_EQ(reader.next(), Token::key);
    ASSERT_EQ(reader.next(), Token::string);
    EXPECT_EQ(reader.text(), "abc");
    // Comparing addresses, not contents, shows that the text was not copied.
    EXPECT_EQ(reader.text().data(), input.data() + input.find("abc"));
    ASSERT_EQ(reader.next(), Token::key);
    EXPECT_EQ(reader.text(), "skip");
    // The inner next() takes the opening brace of the value; skipValue then reads on to the
    // matching end and returns the token it was given.
    EXPECT_EQ(reader.skipValue(reader.next()), Token::beginObject);
    // Only the outer object is open again, so the next token is its next key.
    EXPECT_EQ(reader.depth(), 1u);
    ASSERT_EQ(reader.next(), Token::key);
    ASSERT_EQ(reader.next(), Token::string);
    // The input has a backslash and a t where the value has one tab, so this text cannot be a view
    // into the input.
    EXPECT_EQ(reader.text(), "x\ty");
    ASSERT_EQ(reader.next(), Token::key);
    ASSERT_EQ(reader.next(), Token::boolean);
    EXPECT_TRUE(reader.boolean());
    EXPECT_EQ(reader.next(), Token::endObject);
    EXPECT_EQ(reader.next(), Token::end);
    // Asking again after the end gives the end again.
    EXPECT_EQ(reader.next(), Token::end);

    JsonReader broken("[1,x]");
    // finish() reads on through the rest of the input and meets the x at byte 3, counting from 0.
    EXPECT_EQ(broken.finish(), Token::failed);
    EXPECT_EQ(broken.error(), "invalid JSON at byte 3");
    EXPECT_EQ(broken.next(), Token::failed);
}

TEST(JsonReader, ManyKeysAndDeepSkipsCostTheirSize) {
    std::string text = "{";
    for (int i = 0; i < 300'000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":[" + std::to_string(i) + "]";
    text += "}";
    JsonReader reader(text);
    std::size_t keys = 0;
    for (Token token = reader.next(); token != Token::end; token = reader.next()) {
        // A failed reader keeps returning failed and never end, so without this check the loop
        // would not stop.
        ASSERT_NE(token, Token::failed) << reader.error();
        if (token == Token::key) {
            ++keys;
            // Skipping consumes each one-element array whole, so the loop itself sees just the
            // outer braces and the keys.
            ASSERT_EQ(reader.skipValue(reader.next()), Token::beginArray);
        }
    }
    EXPECT_EQ(keys, 300'000u);

    JsonReader deep("{\"x\":" + nested(200'000) + "}");
    ASSERT_EQ(deep.next(), Token::beginObject);
    ASSERT_EQ(deep.next(), Token::key);
    // Skipped values are held to the depth limit as well: the object is level 1, and the 64th
    // bracket inside it is one too many.
    EXPECT_EQ(deep.skipValue(deep.next()), Token::failed);
    EXPECT_EQ(deep.error(), "JSON nested deeper than 64 levels");
}

}  // namespace
}  // namespace orvina

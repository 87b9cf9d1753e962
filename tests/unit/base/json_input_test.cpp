/*
 * Tests parseJsonInput against its limits on depth and size, its handling of text after the value,
 * and the exact wording of its errors. A table covers acceptance and refusal, with two helpers
 * building the deeply nested texts. The other tests compare a parsed value with nlohmann's own
 * parser, check that errors keep the input's text out, and load one very wide object.
 */
#include "host/base/json_input.h"

#include <string>

#include <gtest/gtest.h>

namespace orvina {
namespace {

std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// nestedObjects(2) gives {"a":{"a":1}}.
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
    // Byte positions count from zero: in the invalid UTF-8 case the opening quote of the value is
    // byte 5 and \xff is byte 6. For the cut-off text, byte 10 is its very end.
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
            // Stops the whole test here, since an accepted input has no error to compare.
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
    // The value is a tiny valid array, so the 2002 bytes are refused for their length, whitespace
    // included.
    auto parsed = parseJsonInput(std::string(2000, ' ') + "[]", JsonInputLimits{1000, 64});
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message, "JSON input larger than 1000 bytes");
}

TEST(JsonInput, ErrorTextsNeverQuoteTheInput) {
    // \xc3 opens a two-byte character that \x28 cannot continue, so parsing fails just after the
    // readable text.
    auto parsed = parseJsonInput("[\"<script>\xc3\x28\"]");
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().message.find("script"), std::string::npos);
    EXPECT_EQ(parsed.error().message.find('\xc3'), std::string::npos);
}

TEST(JsonInput, ManyKeysInOneObject) {
    std::string text = "{";
    for (int i = 0; i < 300'000; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    text += "}";
    auto parsed = parseJsonInput(text);
    ASSERT_TRUE(parsed.ok());
    // The keys are all distinct, so a smaller count would mean lost members.
    EXPECT_EQ(parsed.value().size(), 300'000u);
    EXPECT_EQ(parsed.value()["k299999"], 299'999);
}

}  // namespace
}  // namespace orvina

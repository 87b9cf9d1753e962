// Decoding the page's calls: the one JSON policy (depth, size), arguments
// moved out as a list, half an emoji costing one replacement character, and
// error texts that never carry the page's bytes.
#include "shell/bridge_message.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/hostile_inputs.h"

namespace orvina::shell {
namespace {

TEST(BridgeMessage, DecodesCallsAndRefusesWhatIsNotOne) {
    struct Case {
        const char* name;
        std::string text;
        // This pointer also picks the branch in the loop below, so a refused case must leave it
        // null.
        const char* method;     // null: refused
        const char* arguments;  // the decoded list, or the error
    } cases[] = {
        {"a call", R"({"method":"Remove","args":["abc"]})", "Remove", R"(["abc"])"},
        {"no arguments", R"({"method":"Library"})", "Library", "[]"},
        {"null arguments", R"({"method":"Library","args":null})", "Library", "[]"},
        {"half an emoji at the end of a search",
         R"({"method":"SearchCatalogue","args":["ab\ud83d"]})", "SearchCatalogue", "[\"ab\xEF\xBF\xBD\"]"},
        {"100,000 levels of arguments", testing::deepArraysInside(R"({"method":"Library","args":)", 100'000, "}"),
         nullptr, "malformed bridge message: JSON nested deeper than 64 levels"},
        {"not JSON", "Library()", nullptr, "malformed bridge message: invalid JSON at byte 0"},
        {"empty", "", nullptr, "malformed bridge message: invalid JSON: empty input"},
        {"a list", R"(["Library"])", nullptr, "malformed bridge message: not an object"},
        {"no method", R"({"args":[]})", nullptr, "malformed bridge message: no method name"},
        {"a method that is no text", R"({"method":1})", nullptr, "malformed bridge message: no method name"},
        {"arguments that are no list", R"({"method":"Remove","args":"abc"})", nullptr,
         "malformed bridge message: arguments are not a list"},
        {"over the size limit", std::string(bridgeMessageByteLimit + 1, ' '), nullptr,
         "malformed bridge message: larger than 8388608 bytes"},
    };
    for (const auto& c : cases) {
        auto decoded = decodeBridgeMessage(c.text);
        if (c.method) {
            // ASSERT leaves the whole test at the first failure, so value() is not read from a
            // refusal and later cases do not run.
            ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error().message;
            EXPECT_EQ(decoded.value().method, c.method) << c.name;
            // dump() writes compact JSON without spaces, so expected lists must be spelled that
            // way; it also throws on invalid UTF-8.
            EXPECT_EQ(decoded.value().arguments.dump(), c.arguments) << c.name;
        } else {
            ASSERT_FALSE(decoded.ok()) << c.name;
            // Comparing the whole message, not a part, is what catches any of the page's text
            // slipping into it.
            EXPECT_EQ(decoded.error().message, c.arguments) << c.name;
        }
    }
}

}  // namespace
}  // namespace orvina::shell

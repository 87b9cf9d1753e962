// Bound methods' numeric arguments: whole numbers that fit the declared type
// reach the method; anything else is refused with the argument's place,
// before any conversion (a double beyond the type's range has none).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/bind.h"

namespace orvina::shell {
namespace {

struct Case {
    const char* arguments;  // the page's JSON
    bool accepted;
};

// Both arguments decode as T, so a case can put its bad value in either place; `type` only labels
// failures.
template <class T>
void expectDecoding(const std::vector<Case>& cases, const std::string& type) {
    T seen{};
    BoundMethod method = bindMethod<T, T>("Pair", [&](T first, T second) { seen = first + second - second; });
    for (const auto& c : cases) {
        // Parsing decides what the binding sees: 5 arrives as an unsigned integer, -5 as a signed
        // one, 5.0 and 1e308 as doubles, so range checks have to hold for all three forms.
        auto answer = method.invoke(nlohmann::json::parse(c.arguments));
        EXPECT_EQ(answer.ok(), c.accepted) << type << " " << c.arguments;
        if (!answer.ok()) {
            EXPECT_NE(answer.error().message.find("Pair: argument "), std::string::npos) << answer.error().message;
        }
    }
}

TEST(BoundArguments, IntegersOutOfRangeOrNotWholeAreRefused) {
    // 9.223372036854775807e18 has no exact double and rounds up to 2^63, one past the largest
    // int64, so it is refused; -9.223372036854775808e18 is exactly -2^63 and fits.
    expectDecoding<std::int64_t>(
        {
            {"[5, 1]", true},
            {"[5.0, 1]", true},
            {"[-5, 1]", true},
            {"[9223372036854775807, 1]", true},
            {"[-9223372036854775808, 1]", true},
            {"[-9.223372036854775808e18, 1]", true},
            {"[5.5, 1]", false},
            {"[1e308, 1]", false},
            {"[-1e308, 1]", false},
            {"[1, 1e308]", false},
            {"[9223372036854775808, 1]", false},
            {"[18446744073709551615, 1]", false},
            {"[9.223372036854775807e18, 1]", false},
            {"[\"5\", 1]", false},
            {"[true, 1]", false},
            {"[null, 1]", false},
        },
        "int64");
    // 4294967296.0 is whole but equals 2^32; cut to 32 bits it would pass as 0.
    expectDecoding<int>(
        {
            {"[2147483647, 0]", true},
            {"[-2147483648, 0]", true},
            {"[2147483648, 0]", false},
            {"[-2147483649, 0]", false},
            {"[4294967296.0, 0]", false},
        },
        "int");
    // A plain conversion would turn -1 into 4294967295, which is itself an accepted value.
    expectDecoding<std::uint32_t>(
        {
            {"[4294967295, 0]", true},
            {"[-1, 0]", false},
            {"[-1.0, 0]", false},
            {"[4294967296, 0]", false},
        },
        "uint32");
}

TEST(BoundArguments, TheValueReachesTheMethodUnchanged) {
    std::int64_t offset = 0, limit = 0;
    BoundMethod method = bindMethod<std::int64_t, std::int64_t>("SongDetails", [&](std::int64_t o, std::int64_t l) {
        offset = o;
        limit = l;
    });
    // The offset is written as a double on purpose: 2^52 is exactly representable, so it must
    // arrive without rounding.
    ASSERT_TRUE(method.invoke(nlohmann::json::parse("[4503599627370496.0, 5000]")).ok());
    EXPECT_EQ(offset, std::int64_t{1} << 52);
    EXPECT_EQ(limit, 5000);
    auto refused = method.invoke(nlohmann::json::parse("[1e308, 1]"));
    ASSERT_FALSE(refused.ok());
    // Places count from 1, and this is the exact text; expectDecoding checks only its beginning.
    EXPECT_EQ(refused.error().message, "SongDetails: argument 1 must be an integer in range");
}

}  // namespace
}  // namespace orvina::shell

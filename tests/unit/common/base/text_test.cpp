// Text as the host handles it: stray bytes replaced, one U+FFFD each, and
// ASCII letters lowered with every other byte left alone, white space trimmed.
#include "common/base/text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvina {
namespace {

TEST(Text, FileNameTitlesBecomeValidUtf8) {
    struct Case {
        std::string input, valid;
    };
    for (const Case& c : std::vector<Case>{
             {"Caf\xC3\xA9", "Caf\xC3\xA9"},
             {"Caf\xE9", "Caf\uFFFD"},                     // Latin-1 byte
             {"\xC0\xAF", "\uFFFD\uFFFD"},                 // overlong "/"
             {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},       // surrogate
             {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
             {"\xF0\x9F\x8E\xB5 tune", "\xF0\x9F\x8E\xB5 tune"},
             {"cut \xE2\x82", "cut \uFFFD\uFFFD"},
         }) {
        EXPECT_EQ(validUtf8(c.input), c.valid) << c.input;
    }
}

TEST(Text, ErrorTextsForTheViewAreValidUtf8) {
    EXPECT_EQ(validUtf8("plain \xC3\xA9 \xF0\x9F\x8E\xB5"), "plain \xC3\xA9 \xF0\x9F\x8E\xB5");
    EXPECT_EQ(validUtf8("bad \xFF\xC3( \xED\xA0\x80 \xF0\x9F"),
              "bad \xEF\xBF\xBD\xEF\xBF\xBD( \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Text, LowersAsciiLettersOnly) {
    EXPECT_EQ(lowerAscii(".FlAc"), ".flac");
    EXPECT_EQ(lowerAscii("\xC3\x9C.MP3"), "\xC3\x9C.mp3");  // UTF-8 bytes untouched
}

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string input, trimmed;
    };
    for (const Case& c : std::vector<Case>{
             {"  Title  ", "Title"},
             {"\t\n\v\f\r", ""},
             {"", ""},
             {"In  Between", "In  Between"},
             {"\u00A0No-break\u00A0", "No-break"},
             {"\u3000Ideographic\u2003", "Ideographic"},
             {"\u2028Line\u2029", "Line"},
             {"\u0085Next", "Next"},
             {"\u200BZero width\u200B", "\u200BZero width\u200B"},  // not white space
             {"Café ", "Café"},
             {" \xFF ", "\xFF"},        // a stray byte stops the trim but survives
             {"x \xE3\x80", "x \xE3\x80"},  // a cut sequence at the end is kept
         }) {
        EXPECT_EQ(trimSpace(c.input), c.trimmed) << c.input;
    }
}

}  // namespace
}  // namespace orvina

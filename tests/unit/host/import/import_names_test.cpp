// The text rules of an import: extension, title from the file name, and the
// white space trimmed from tag texts.
#include <string>

#include <gtest/gtest.h>

#include "host/import/import_names.h"

namespace orvina {
namespace {

TEST(ImportNames, ExtensionAndTitleAsWritten) {
    struct Case {
        std::string path, extension, title;
    };
    for (const Case& c : std::vector<Case>{
             {"/music/Song.MP3", ".MP3", "Song"},
             {"/music/a.b.c.flac", ".flac", "a.b.c"},
             {"/music/.mp3", ".mp3", ""},
             {"/music/noext", "", "noext"},
             {"/music.dir/noext", "", "noext"},
             {"relative.ogg", ".ogg", "relative"},
             {"/music/trailing.", ".", "trailing"},
             {"/music/Ünïcode.wav", ".wav", "Ünïcode"},
         }) {
        auto extension = pathExtension(c.path);
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(titleFromPath(c.path, extension), c.title) << c.path;
    }
}

TEST(ImportNames, TrimsUnicodeWhiteSpaceAtBothEnds) {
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

// The text rules of an import: extension and title from the file name.
#include <string>

#include <gtest/gtest.h>

#include "host/import/import_names.h"

namespace orvina {
namespace {

TEST(ImportNames, ExtensionAndTitleAsWritten) {
    struct Case {
        std::string path, extension, title;
    };
    // Only a dot in the last path part counts, so "/music.dir/noext" has no extension, while the
    // name ".mp3" is all extension and leaves an empty title.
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
        // The title depends on the extension found here: "/music/a.b.c.flac" first gives ".flac",
        // and the name without it is "a.b.c".
        auto extension = pathExtension(c.path);
        EXPECT_EQ(extension, c.extension) << c.path;
        EXPECT_EQ(titleFromPath(c.path, extension), c.title) << c.path;
    }
}

}  // namespace
}  // namespace orvina

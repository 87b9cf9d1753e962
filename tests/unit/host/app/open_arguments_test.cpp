// The command line's files: paths made absolute against the folder the
// command ran in, file:// addresses decoded, anything else refused with the reason.
#include <gtest/gtest.h>

#include "host/app/open_arguments.h"

namespace orvina {
namespace {

TEST(OpenArguments, PathsAndAddresses) {
    OpenArguments arguments = openArguments(
        {"song.mp3", "../up/list.m3u", "/abs/x.flac", "file:///abs/y%20z.ogg", "https://example.org/s.mp3",
         "file://elsewhere/a.mp3", "Artist: Song.mp3", "file:x", ""},
        "/home/me/Music");
    EXPECT_EQ(arguments.paths, (std::vector<std::string>{"/home/me/Music/song.mp3", "/home/me/up/list.m3u",
                                                         "/abs/x.flac", "/abs/y z.ogg",
                                                         "/home/me/Music/Artist: Song.mp3"}));
    ASSERT_EQ(arguments.refused.size(), 3u);
    EXPECT_EQ(arguments.refused[0],
              "cannot open https://example.org/s.mp3: only files on this computer can be opened");
}

}  // namespace
}  // namespace orvina

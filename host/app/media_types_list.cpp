// Prints the media types Orvina opens (the media-type table's, then the
// playlist files'), joined by ";" with one at the end, as a desktop entry's
// MimeType key wants them: the build writes the entry with what it prints, so
// that the entry follows the table.
#include <cstdio>

#include "host/library/media_types.h"
#include "host/playlists/playlist_files.h"

int main() {
    for (const auto& type : orvina::libraryMediaTypes()) std::printf("%s;", type.c_str());
    for (const auto& type : orvina::playlistMediaTypes()) std::printf("%s;", type.c_str());
    std::printf("\n");
    return 0;
}

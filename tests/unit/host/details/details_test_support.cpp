/*
 * Makes songs whose ids, files and tags all follow from one number: addSongs writes the number
 * into each file, and readNumberedSong turns it back into properties.
 */
#include "tests/unit/host/details/details_test_support.h"

#include <cstdio>

#include "common/base/file_util.h"

namespace orvina::detailstest {

std::string songId(int n) {
    char id[65];
    // Counting from n + 1 keeps song 0 from being all zeros; 64 digits and the terminator fill the
    // array.
    std::snprintf(id, sizeof id, "%064x", n + 1);
    return id;
}

void addSongs(LibraryFolder& library, int first, int count) {
    std::vector<Track> tracks;
    for (int n = first; n < first + count; ++n) {
        Track track{songId(n), "Song " + std::to_string(n), "Artist", "Album", ".wav", ""};
        writeFile(joinPath(library.root, track.ID + track.Ext), std::to_string(n));
        tracks.push_back(std::move(track));
    }
    LibraryChange change(library);
    (void)change.add(std::move(tracks));
}

Result<TagInfo> readNumberedSong(int fd, std::size_t) {
    char text[32] = {0};
    // pread at offset 0 ignores the descriptor's position, so reading again finds the same number.
    ssize_t count = ::pread(fd, text, sizeof text - 1, 0);
    if (count <= 0) return makeError("no tags");
    int number = std::atoi(text);
    TagInfo info;
    info.song.track = number + 1;
    info.song.durationMs = 1000 * (number + 1);
    info.song.codec = "PCM";
    return info;
}

}  // namespace orvina::detailstest

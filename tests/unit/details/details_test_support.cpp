#include "tests/unit/details/details_test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/base/file_util.h"

namespace orvina::detailstest {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvina-details-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string songId(int n) {
    char id[65];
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

Result<TagInfo> readNumberedSong(int fd) {
    char text[32] = {0};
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

// Playlist files in and out: M3U and M3U8 (lists of paths and addresses,
// with #EXTM3U comments) and XSPF (XML). Reading gives the local files a
// playlist names in its order (paths relative to the playlist's folder made
// absolute, file:// addresses decoded) and counts the entries that name
// nothing on this computer (web addresses, other machines); writing gives the
// text of a playlist of the library's own files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace orvina {

enum class PlaylistFormat { m3u, xspf };

// By the name's extension, in any letter case: ".m3u" and ".m3u8" (M3U),
// ".xspf"; nullopt for anything else.
std::optional<PlaylistFormat> playlistFormatOf(std::string_view path);

// The media types of those files, for the desktop entry and the media controls.
const std::vector<std::string>& playlistMediaTypes();
// "*.m3u;*.m3u8;*.xspf", for the files dialog.
inline constexpr const char* playlistPatterns = "*.m3u;*.m3u8;*.xspf";

struct PlaylistContents {
    std::string name;                // the playlist's own title, else the file's name without its extension
    std::vector<std::string> paths;  // absolute local paths, in order; not checked for existence
    int elsewhere = 0;               // entries that are no file on this computer
};

// Reads and parses the playlist file at `path` (a regular file of at most 16 MiB).
Result<PlaylistContents> readPlaylistFile(const std::string& path);

// The parsers themselves, on text already read; `folder` resolves relative entries.
PlaylistContents parseM3u(std::string_view text, std::string_view folder, std::string fallbackName);
Result<PlaylistContents> parseXspf(std::string_view text, std::string_view folder, std::string fallbackName);

// One song of a playlist as written out.
struct PlaylistSong {
    std::string path;  // absolute
    std::string title;
    std::string artist;
    std::string album;
    int durationMs = 0;  // 0 when unknown
};

// "#EXTM3U", the name, then for each song its #EXTINF line and its path (UTF-8).
std::string writeM3u8(std::string_view name, const std::vector<PlaylistSong>& songs);
// An XSPF document: the title, then each song's location (a file:// address),
// title, creator, album and duration.
std::string writeXspf(std::string_view name, const std::vector<PlaylistSong>& songs);

}  // namespace orvina

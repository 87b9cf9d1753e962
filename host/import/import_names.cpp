/*
 * Splits a path by plain text search, without touching the file system or changing case.
 */
#include "host/import/import_names.h"

namespace orvina {

std::string_view pathExtension(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    // "a.b/Song.MP3" gives ".MP3", "a.b/Song" nothing, and ".mp3" the whole name.
    return name.substr(dot);
}

std::string titleFromPath(std::string_view path, std::string_view extension) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // The comparison is exact, so ".mp3" is not removed from "Song.MP3".
    if (name.size() >= extension.size() && name.substr(name.size() - extension.size()) == extension)
        name.remove_suffix(extension.size());
    return std::string(name);
}

}  // namespace orvina

// The page's ExportPlaylist: a playlist written as M3U8 or XSPF with the
// paths of the library's own copies, where the listener chooses in the save
// dialog. Songs that are not in the library (online songs) are left out.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "host/app/library_opening.h"
#include "host/playlists/playlist_files.h"
#include "shell/shell.h"

namespace orvina {

// "m3u8" or "xspf"; anything else is an error.
Result<PlaylistFormat> exportFormat(const std::string& format);

// The text of the playlist `name` of the songs `ids` (in order), and how many ids were left out.
struct ExportedText {
    std::string text;
    int songs = 0;
    int skipped = 0;
};
ExportedText playlistText(OpenedLibrary& library, const std::string& name, const std::vector<std::string>& ids,
                          PlaylistFormat format);

// Asks `window` where to save, then writes the file: {"path", "songs",
// "skipped"}, or {"cancelled": true}.
Result<nlohmann::json> exportPlaylist(OpenedLibrary& library, shell::Context* window, const std::string& name,
                                      const nlohmann::json& ids, const std::string& format);

}  // namespace orvina

/*
 * Turns a playlist's song ids into M3U8 or XSPF text and saves it to a file picked in the save
 * dialog. exportPlaylist checks the format, the id list and the window before it opens the dialog,
 * and only a chosen path leads on to playlistText and the write. playlistText needs no window: it
 * looks each id up in the opened library and counts those it can't find. The ids' order becomes
 * the songs' order.
 */
#include "host/app/playlist_export.h"

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "host/app/song_tasks.h"

namespace orvina {
namespace {

// A playlist's name as a file name: no folders, no hidden file, not empty.
std::string fileNameFor(const std::string& name, const char* extension) {
    std::string base;
    // Separators are replaced before the leading dots go, so "../mix" becomes "..-mix" and then
    // "-mix", while "..." ends up empty and takes the fallback name.
    for (char c : name) base += (c == '/' || c == '\0') ? '-' : c;
    while (!base.empty() && base.front() == '.') base.erase(base.begin());
    if (base.empty()) base = "Playlist";
    return base + extension;
}

}  // namespace

Result<PlaylistFormat> exportFormat(const std::string& format) {
    if (format == "m3u8") return PlaylistFormat::m3u;
    if (format == "xspf") return PlaylistFormat::xspf;
    return makeError("export playlist: the format must be \"m3u8\" or \"xspf\"");
}

ExportedText playlistText(OpenedLibrary& library, const std::string& name, const std::vector<std::string>& ids,
                          PlaylistFormat format) {
    ExportedText exported;
    std::vector<PlaylistSong> songs;
    for (const auto& id : ids) {
        // An id given twice gives two entries, since nothing here removes duplicates.
        auto track = trackWithId(*library.folder, id);
        if (!track) {
            ++exported.skipped;
            continue;
        }
        // The file's path is the library's root joined with id and extension; the duration stays 0
        // unless the details below know it.
        PlaylistSong song{joinPath(library.folder->root, track->ID + track->Ext), track->Title, track->Artist,
                          track->Album, 0};
        if (library.details)
            if (auto detail = library.details->detailOf(id)) song.durationMs = detail->song.durationMs;
        songs.push_back(std::move(song));
    }
    exported.songs = static_cast<int>(songs.size());
    exported.text = format == PlaylistFormat::m3u ? writeM3u8(name, songs) : writeXspf(name, songs);
    return exported;
}

Result<nlohmann::json> exportPlaylist(OpenedLibrary& library, shell::Context* window, const std::string& name,
                                      const nlohmann::json& ids, const std::string& format) {
    auto chosen = exportFormat(format);
    if (!chosen.ok()) return chosen.error();
    // Online songs carry ids of their own kind: they are counted as left out, not refused.
    if (!ids.is_array()) return makeError("export playlist: the songs must be a list of ids");
    std::vector<std::string> wanted;
    // Entries that aren't strings are dropped here, before the count of skipped songs begins.
    for (const auto& id : ids)
        if (id.is_string()) wanted.push_back(id.get<std::string>());
    if (!window) return makeError("the application window is not ready");
    const bool m3u = chosen.value() == PlaylistFormat::m3u;
    std::vector<shell::FileFilter> filters = {m3u ? shell::FileFilter{"M3U playlists", "*.m3u8;*.m3u"}
                                                  : shell::FileFilter{"XSPF playlists", "*.xspf"}};
    auto path = window->saveFile("Export playlist", fileNameFor(name, m3u ? ".m3u8" : ".xspf"), filters);
    if (!path.ok()) return path.error();
    // An empty path is a dismissed dialog, answered as a success so that the caller can tell it
    // from a failed save.
    if (path.value().empty()) return nlohmann::json{{"cancelled", true}};
    ExportedText exported = playlistText(library, name, wanted, chosen.value());
    auto written = replaceFileAtomically(path.value(), exported.text, ".playlist-");
    if (!written.ok()) return wrapError("export playlist", written.error());
    return nlohmann::json{{"path", path.value()}, {"songs", exported.songs}, {"skipped", exported.skipped}};
}

}  // namespace orvina

/*
 * Sorts what was handed over into plain picks, which go straight to the import run, and playlist
 * files, whose entries are imported one at a time. The run reports each resolved song through one
 * callback, and the sink pointer decides which list receives its id, so it must be set before each
 * import.
 */
#include "host/import/handed_over.h"

#include <sys/stat.h>

#include <unordered_set>

#include "host/playlists/playlist_files.h"

namespace orvina {
namespace {

// lstat looks at the link itself, so a link whose target is gone still counts as present.
bool present(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

void to_json(nlohmann::json& out, const ImportedPlaylist& playlist) {
    out = {{"name", playlist.name},
           {"path", playlist.path},
           {"ids", playlist.ids},
           {"entries", playlist.entries},
           {"missing", playlist.missing}};
}

HandedOver importHandedOver(ImportRun& run, const std::vector<std::string>& paths) {
    HandedOver outcome;
    std::vector<std::string>* sink = &outcome.ids;
    run.onResolved([&sink](const std::string&, const std::string& id) { sink->push_back(id); });
    for (const auto& path : paths) {
        if (!playlistFormatOf(path) || !present(path)) {
            if (!present(path)) ++outcome.missing;
            sink = &outcome.ids;
            run.importPicked({path});
            continue;
        }
        auto contents = readPlaylistFile(path);
        if (!contents.ok()) {
            run.fail(path, contents.error().message);
            continue;
        }
        ImportedPlaylist playlist;
        playlist.name = contents.value().name;
        playlist.path = path;
        playlist.entries = static_cast<int>(contents.value().paths.size()) + contents.value().elsewhere;
        // With 10 paths and 2 entries elsewhere, entries is 12 and missing starts at 2, growing by
        // one for each path not found.
        playlist.missing = contents.value().elsewhere;
        std::vector<std::string> found;
        for (const auto& entry : contents.value().paths) {
            if (!present(entry)) {
                ++playlist.missing;
                continue;
            }
            sink = &found;
            run.importPicked({entry});
        }
        std::unordered_set<std::string> listed;
        for (const auto& id : found) {
            outcome.ids.push_back(id);
            // For songs A, B, A the overall list keeps all three, the playlist only A, B.
            if (listed.insert(id).second) playlist.ids.push_back(id);
        }
        outcome.playlists.push_back(std::move(playlist));
    }
    // The callback refers to the local sink, so it must be removed before this function returns.
    run.onResolved({});
    return outcome;
}

}  // namespace orvina

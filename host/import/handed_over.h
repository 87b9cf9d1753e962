// What the listener hands over to be imported, in its order: audio files,
// folders and playlist files (.m3u, .m3u8, .xspf). A playlist file brings in
// the songs it names that exist and becomes a playlist of them; the entries
// that name no file there are counted as missing. Every song handed over,
// those a playlist named included, is given by id in the order handed over,
// whether it was copied in or was in the library already: what "open with
// Orvina" plays.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/import/import_run.h"

namespace orvina {

struct ImportedPlaylist {
    std::string name;
    std::string path;               // the playlist file
    std::vector<std::string> ids;   // its songs in its order, each once
    int entries = 0;                // every entry, found or not
    int missing = 0;                // entries naming a file that is not there, or nothing on this computer
};
// The page's form: {"name", "path", "ids", "entries", "missing"}.
void to_json(nlohmann::json& out, const ImportedPlaylist& playlist);

struct HandedOver {
    std::vector<std::string> ids;  // every song, in order (a song handed over twice is there twice)
    std::vector<ImportedPlaylist> playlists;
    int missing = 0;  // paths handed over that are not there (playlist entries not counted)
};

// Imports `paths` within `run`, one after another. A playlist file that cannot be
// read counts as a failure of the run, with the reason.
HandedOver importHandedOver(ImportRun& run, const std::vector<std::string>& paths);

}  // namespace orvina

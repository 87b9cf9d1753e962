// Placeholder until the library store lands: an empty library that cannot change.
#include <sys/stat.h>

#include "host/desktop.h"

namespace orvina {

void to_json(nlohmann::json& out, const Track& track) {
    out = nlohmann::json::object({{"id", track.ID}, {"title", track.Title}, {"artist", track.Artist},
                                  {"album", track.Album}, {"ext", track.Ext}, {"art", track.Art}});
}

Result<std::unique_ptr<Desktop>> openLibrary(const std::string& root) {
    auto desktop = std::make_unique<Desktop>();
    desktop->root = root;
    ::mkdir(root.c_str(), 0700);
    return desktop;
}

std::vector<Track> Desktop::Library() {
    std::shared_lock lock(mu);
    return tracks;
}

Result<void> Desktop::Remove(const std::string&) { return makeError("removing songs is not available yet"); }

int Desktop::find(const std::string& id) const {
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].ID == id) return static_cast<int>(i);
    return -1;
}

Result<void> Desktop::save(const std::vector<Track>&) { return makeError("saving the library is not available yet"); }

}  // namespace orvina

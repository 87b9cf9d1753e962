// One library entry, as stored in library.json and sent to the page.
#pragma once

#include <array>
#include <string>
#include <type_traits>
#include <utility>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvina {

struct Track {
    std::string ID;      // "id": 64 lower-case hex digits, SHA-256 of the audio bytes (isSha256Hex)
    std::string Title;   // "title"
    std::string Artist;  // "artist"
    std::string Album;   // "album"
    std::string Ext;     // "ext": ".mp3", lower case, a key of the media-type table
    std::string Art;     // "art": media type of id + ".cover", empty without cover

    bool operator==(const Track&) const = default;
};

// The six keys of a record in index order, each with the field it names; for a
// Track or a const Track.
template <class TrackType>
auto trackFields(TrackType& track) {
    using Field = std::conditional_t<std::is_const_v<TrackType>, const std::string*, std::string*>;
    return std::array<std::pair<std::string_view, Field>, 6>{{
        {"id", &track.ID},
        {"title", &track.Title},
        {"artist", &track.Artist},
        {"album", &track.Album},
        {"ext", &track.Ext},
        {"art", &track.Art},
    }};
}

// Bridge form: all six keys, in table order (library_index.cpp).
void to_json(nlohmann::json& out, const Track& track);

}  // namespace orvina

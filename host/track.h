// One library entry, as stored in library.json and sent to the page.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvina {

struct Track {
    std::string ID;      // "id": 64 lower-case hex digits, SHA-256 of the audio bytes
    std::string Title;   // "title"
    std::string Artist;  // "artist"
    std::string Album;   // "album"
    std::string Ext;     // "ext": ".mp3", lower case, a key of the media-type table
    std::string Art;     // "art": media type of id + ".cover", empty without cover

    bool operator==(const Track&) const = default;
};

// Bridge form: all six keys, in table order.
void to_json(nlohmann::json& out, const Track& track);

}  // namespace orvina

// Decoding of the discovery service's answer into catalogue tracks.
#include <cctype>
#include <sstream>

#include "host/catalogue/catalogue.h"

namespace orvina {

namespace {

using Answer = nlohmann::ordered_json;

// Letter case folded the way Unicode's simple case folding treats these
// names: besides ASCII, the long s (U+017F) folds to "s" and the Kelvin sign
// (U+212A) to "k".
std::string foldKey(std::string_view key) {
    std::string folded;
    folded.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (key.substr(i, 2) == "\xC5\xBF") {
            folded += 's';
            i += 1;
        } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
            folded += 'k';
            i += 2;
        } else {
            folded += static_cast<char>(std::tolower(static_cast<unsigned char>(key[i])));
        }
    }
    return folded;
}

// The first member whose folded name equals `name` (already lower case).
const Answer* member(const Answer& object, std::string_view name) {
    for (const auto& [key, value] : object.items()) {
        if (foldKey(key) == name) return &value;
    }
    return nullptr;
}

Error typeError(std::string_view key, const Answer& value, std::string_view wanted) {
    return makeError("decode catalogue answer: \"" + std::string(key) + "\" is " + value.type_name() + ", not " +
                     std::string(wanted));
}

Result<void> readText(const Answer& object, std::string_view key, std::string& into) {
    const Answer* value = member(object, key);
    if (!value || value->is_null()) return success();
    if (!value->is_string()) return typeError(key, *value, "a string");
    into = value->get<std::string>();
    return success();
}

Result<CatalogueTrack> readTrack(const Answer& value) {
    CatalogueTrack track;
    if (value.is_null()) return track;
    if (!value.is_object()) return typeError("items", value, "a list of objects");
    const std::pair<const char*, std::string*> fields[] = {
        {"id", &track.ID}, {"title", &track.Title}, {"artist", &track.Artist}, {"album", &track.Album},
        {"cover", &track.Cover}};
    for (const auto& [key, field] : fields) {
        if (auto read = readText(value, key, *field); !read.ok()) return read.error();
    }
    const Answer* mirrors = member(value, "mirrors");
    if (mirrors && !mirrors->is_null()) {
        if (!mirrors->is_array()) return typeError("mirrors", *mirrors, "a list of strings");
        std::vector<std::string> list;
        for (const auto& entry : *mirrors) {
            if (entry.is_null()) {
                list.emplace_back();
            } else if (entry.is_string()) {
                list.push_back(entry.get<std::string>());
            } else {
                return typeError("mirrors", entry, "a string");
            }
        }
        track.Mirrors = std::move(list);
    }
    return track;
}

std::string parseMessage(const std::exception& error) {
    // nlohmann prefixes "[json.exception.parse_error.101] "; the rest reads as a sentence.
    std::string text = error.what();
    if (text.starts_with("[json.exception.")) {
        auto close = text.find("] ");
        if (close != std::string::npos) text.erase(0, close + 2);
    }
    return text;
}

}  // namespace

void to_json(nlohmann::json& out, const CatalogueTrack& track) {
    out = nlohmann::json::object();
    out["id"] = track.ID;
    out["title"] = track.Title;
    out["artist"] = track.Artist;
    if (!track.Album.empty()) out["album"] = track.Album;
    out["cover"] = track.Cover;
    out["mirrors"] = track.Mirrors ? nlohmann::json(*track.Mirrors) : nlohmann::json(nullptr);
}

Result<std::optional<std::vector<CatalogueTrack>>> decodeCatalogueAnswer(std::string_view body) {
    Answer answer;
    try {
        // The stream form reads one value and stops, leaving anything after it unread.
        std::istringstream input{std::string(body)};
        input >> answer;
    } catch (const std::exception& error) {
        return makeError("decode catalogue answer: " + parseMessage(error));
    }
    if (!answer.is_object()) return makeError(std::string("decode catalogue answer: the answer is ") +
                                              answer.type_name() + ", not an object");
    const Answer* items = member(answer, "items");
    if (!items || items->is_null()) return std::optional<std::vector<CatalogueTrack>>{};
    if (!items->is_array()) return typeError("items", *items, "a list");
    std::vector<CatalogueTrack> tracks;
    tracks.reserve(items->size());
    for (const auto& entry : *items) {
        auto track = readTrack(entry);
        if (!track.ok()) return track.error();
        tracks.push_back(std::move(track.value()));
    }
    return std::optional<std::vector<CatalogueTrack>>(std::move(tracks));
}

}  // namespace orvina

#include "host/catalogue/audius.h"

#include "common/base/json_input.h"
#include "host/catalogue/catalogue_text.h"

namespace orvina {

namespace {

using json = nlohmann::json;

Error decodeError(const std::string& detail) { return makeError("decode audius answer: " + detail); }

Error typeError(std::string_view field, const json& value, std::string_view wanted) {
    // Appended in turn: GCC 12 misreads `"\"" + std::string(…)` as an overlapping copy (-Wrestrict).
    std::string detail = "\"";
    detail.append(field).append("\" is ").append(value.type_name()).append(", not ").append(wanted);
    return decodeError(detail);
}

// A member of `object` that must be text when present; null counts as absent.
Result<std::optional<std::string>> optionalText(const json& object, const char* key, std::string_view field) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>{};
    if (!found->is_string()) return typeError(field, *found, "a string");
    return std::optional<std::string>(found->get<std::string>());
}

// A member of `object` that must be an object when present; null counts as absent.
Result<const json*> optionalObject(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return static_cast<const json*>(nullptr);
    if (!found->is_object()) return typeError(key, *found, "an object");
    return &*found;
}

// The record of one track, or nullopt when the track is dropped.
Result<std::optional<CatalogueTrack>> readTrack(const json& value) {
    if (!value.is_object()) return typeError("data", value, "a list of objects");
    auto id = optionalText(value, "id", "id");
    if (!id.ok()) return id.error();
    auto title = optionalText(value, "title", "title");
    if (!title.ok()) return title.error();
    auto user = optionalObject(value, "user");
    if (!user.ok()) return user.error();
    std::optional<std::string> artist;
    if (user.value()) {
        auto name = optionalText(*user.value(), "name", "user.name");
        if (!name.ok()) return name.error();
        artist = std::move(name.value());
        // The handle is read only to hold it to its type, as the name is.
        if (auto handle = optionalText(*user.value(), "handle", "user.handle"); !handle.ok()) return handle.error();
    }
    auto artwork = optionalObject(value, "artwork");
    if (!artwork.ok()) return artwork.error();
    std::optional<std::string> cover;
    if (artwork.value()) {
        auto picture = optionalText(*artwork.value(), "480x480", "artwork.480x480");
        if (!picture.ok()) return picture.error();
        cover = std::move(picture.value());
    }

    if (!id.value() || !title.value()) return std::optional<CatalogueTrack>{};
    std::string pageId = "audius:" + *id.value();
    if (!isAudiusId(pageId)) return std::optional<CatalogueTrack>{};
    CatalogueTrack track;
    track.ID = std::move(pageId);
    track.Title = std::move(*title.value());
    track.Artist = artist.value_or("");
    track.Cover = cover.value_or("");
    track.Mirrors = std::vector<std::string>{};
    return std::optional<CatalogueTrack>(std::move(track));
}

}  // namespace

bool isAudiusId(std::string_view id) {
    constexpr std::string_view prefix = "audius:";
    if (!id.starts_with(prefix)) return false;
    std::string_view rest = id.substr(prefix.size());
    if (rest.empty() || rest.size() > 16) return false;
    for (char c : rest) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!allowed) return false;
    }
    return true;
}

std::string audiusTrendingAddress(const std::string& base) {
    return base + "/v1/tracks/trending?app_name=Orvina&time=week";
}

std::string audiusSearchAddress(const std::string& base, std::string_view query) {
    return base + "/v1/tracks/search?" + formParameter("query", query) + "&app_name=Orvina";
}

Result<std::vector<CatalogueTrack>> decodeAudiusAnswer(std::string_view body) {
    JsonInputLimits limits;
    limits.maxBytes = audiusBodyLimit;
    limits.maxDepth = audiusDepthLimit;
    auto parsed = parseJsonInput(body, limits, JsonTrailing::ignore);
    if (!parsed.ok()) return decodeError(parsed.error().message);
    const json& answer = parsed.value();
    if (!answer.is_object()) return decodeError(std::string("the answer is ") + answer.type_name() + ", not an object");
    auto data = answer.find("data");
    if (data == answer.end()) return decodeError("the answer has no \"data\"");
    if (!data->is_array()) return typeError("data", *data, "a list");
    if (data->size() > audiusTrackLimit)
        return decodeError("more than " + std::to_string(audiusTrackLimit) + " tracks");
    std::vector<CatalogueTrack> tracks;
    tracks.reserve(data->size());
    for (const auto& entry : *data) {
        auto track = readTrack(entry);
        if (!track.ok()) return track.error();
        if (track.value()) tracks.push_back(std::move(*track.value()));
    }
    return tracks;
}

}  // namespace orvina

/*
 * Builds the addresses of Audius API requests and decodes the JSON answers into tracks and
 * artists. An answer passes through parseAnswer, which applies the size and depth limits, then
 * dataList for lists, and then entry by entry through the decoder. The helpers text and object
 * record the first type error in a shared problem string, and a non-empty problem makes the entry
 * malformed; fields merely shown beside a song are dropped quietly instead. A list fails as a
 * whole only when each of its entries is malformed.
 */
#include "host/catalogue/audius.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/base/json_input.h"
#include "host/catalogue/catalogue_text.h"

namespace orvina {

namespace {

using json = nlohmann::json;

Error decodeError(const std::string& detail) { return makeError("decode audius answer: " + detail); }

std::string typeProblem(std::string_view field, const json& value, std::string_view wanted) {
    // Appended in turn: GCC 12 misreads `"\"" + std::string(…)` as an overlapping copy (-Wrestrict).
    std::string problem = "\"";
    problem.append(field).append("\" is ").append(value.type_name()).append(", not ").append(wanted);
    return problem;
}

// A member of `object` that must be text when present; null counts as absent.
// Sets `problem` when it is of another type.
std::optional<std::string> text(const json& object, const char* key, std::string_view field, std::string& problem) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        // Only the first problem is kept, so a chain of readings can share one string and be
        // checked once at the end.
        if (problem.empty()) problem = typeProblem(field, *found, "a string");
        return std::nullopt;
    }
    return found->get<std::string>();
}

// A member that must be an object when present; null counts as absent.
const json* object(const json& parent, const char* key, std::string_view field, std::string& problem) {
    auto found = parent.find(key);
    if (found == parent.end() || found->is_null()) return nullptr;
    if (!found->is_object()) {
        if (problem.empty()) problem = typeProblem(field, *found, "an object");
        return nullptr;
    }
    // Points into the parent, so it is valid only while the parsed answer lives unchanged.
    return &*found;
}

// Fields shown beside a song: a value of another type is simply not shown.
std::optional<std::string> shownText(const json& parent, const char* key) {
    auto found = parent.find(key);
    if (found == parent.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

bool flag(const json& parent, const char* key, bool absent) {
    auto found = parent.find(key);
    // A value that isn't a boolean counts as absent, so each caller chooses the harmless reading
    // through the last argument.
    if (found == parent.end() || !found->is_boolean()) return absent;
    return found->get<bool>();
}

bool isHostCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; }

// "https://host" or "https://host:port", with at most a final "/".
std::optional<std::string> contentOrigin(std::string_view origin) {
    constexpr std::string_view scheme = "https://";
    if (!origin.starts_with(scheme)) return std::nullopt;
    if (origin.ends_with("/")) origin.remove_suffix(1);
    std::string_view authority = origin.substr(scheme.size());
    // Without a colon, find gives npos and the host is the whole authority. Anything but letters,
    // digits, dots and hyphens is refused below, which rules out user names, paths and bracketed
    // IPv6 hosts.
    std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty() || host.size() > 253) return std::nullopt;
    for (char c : host) {
        if (!isHostCharacter(c)) return std::nullopt;
    }
    // A shorter host means a colon was found, so a port must follow. It is checked for one to five
    // digits, not for its numeric range.
    if (host.size() < authority.size()) {
        std::string_view port = authority.substr(host.size() + 1);
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
        }
    }
    return std::string(origin);
}

// The path and query of an https address, from the "/" after its host on.
std::optional<std::string_view> pathAndQuery(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (!address.starts_with(scheme)) return std::nullopt;
    // The search starts after the scheme, since its own slashes would match first. An address with
    // no slash after the host has no path to carry over to a mirror.
    auto slash = address.find('/', scheme.size());
    if (slash == std::string_view::npos) return std::nullopt;
    if (!contentOrigin(address.substr(0, slash))) return std::nullopt;
    return address.substr(slash);
}

// A media link or picture set names mirrors as host origins: the same path
// and query serve the same bytes on each of them.
std::vector<std::string> onMirrors(std::string_view address, const json* mirrors) {
    std::vector<std::string> addresses;
    auto rest = pathAndQuery(address);
    if (!rest || !mirrors || !mirrors->is_array()) return addresses;
    for (const auto& mirror : *mirrors) {
        if (!mirror.is_string()) continue;
        auto origin = contentOrigin(mirror.get<std::string>());
        if (!origin) continue;
        std::string other = *origin + std::string(*rest);
        // Skips the address itself and repeats, so a player trying the list in turn doesn't ask
        // the same host twice. With three mirrors of which one is the address's own host, two
        // addresses come back.
        if (other != address && std::find(addresses.begin(), addresses.end(), other) == addresses.end())
            addresses.push_back(std::move(other));
    }
    return addresses;
}

// A media link {"url", "mirrors"}: its address on each host, or none.
std::vector<std::string> mediaSources(const json* link, std::string_view field, std::string& problem) {
    if (!link) return {};
    auto url = text(*link, "url", std::string(field) + ".url", problem);
    // A link of the wrong type has set the problem by now; a string that is no usable https
    // address just yields no sources.
    if (!url || !pathAndQuery(*url)) return {};
    // The link's own address stays first, and the mirrors follow in the order the answer lists
    // them.
    std::vector<std::string> sources{*url};
    auto mirrors = link->find("mirrors");
    for (auto& other : onMirrors(*url, mirrors == link->end() ? nullptr : &*mirrors)) sources.push_back(other);
    return sources;
}

}  // namespace

bool isAudiusHashId(std::string_view id) {
    if (id.empty() || id.size() > 16) return false;
    for (char c : id) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!allowed) return false;
    }
    return true;
}

bool isAudiusId(std::string_view id) {
    constexpr std::string_view prefix = "audius:";
    // The prefix test guards the substr, which would throw on an id shorter than the prefix.
    return id.starts_with(prefix) && isAudiusHashId(id.substr(prefix.size()));
}

namespace {

std::string withKey(std::string address, const std::string& apiKey) {
    // Starts with "&", so the address passed in must already have a query with at least one
    // parameter.
    address += "&app_name=Orvina";
    if (!apiKey.empty()) address += "&" + formParameter("api_key", apiKey);
    return address;
}

}  // namespace

std::string AudiusAddresses::trending() const { return withKey(base + "/v1/tracks/trending?time=week", apiKey); }

std::string AudiusAddresses::search(std::string_view query, int offset) const {
    std::string address = base + "/v1/tracks/search?" + formParameter("query", query) +
                          "&limit=" + std::to_string(audiusSearchLimit);
    // A first page carries no offset at all.
    if (offset > 0) address += "&offset=" + std::to_string(offset);
    return withKey(std::move(address), apiKey);
}

std::string AudiusAddresses::artistTracks(std::string_view artistId) const {
    // The id goes into the path unencoded; the letters and digits that isAudiusHashId accepts need
    // no encoding.
    return withKey(base + "/v1/users/" + std::string(artistId) + "/tracks?sort_method=plays&limit=" +
                       std::to_string(audiusArtistTrackLimit),
                   apiKey);
}

std::string AudiusAddresses::relatedArtists(std::string_view artistId) const {
    return withKey(base + "/v1/users/" + std::string(artistId) + "/related?limit=" +
                       std::to_string(audiusRelatedArtistLimit),
                   apiKey);
}

std::string AudiusAddresses::track(std::string_view trackId) const {
    std::string address = base + "/v1/tracks/" + std::string(trackId) + "?";
    // This address has no parameter before the name, so withKey and its leading "&" would not fit.
    address += "app_name=Orvina";
    if (!apiKey.empty()) address += "&" + formParameter("api_key", apiKey);
    return address;
}

// Early returns for a malformed value set only the problem and leave the verdict as DecodedTrack
// starts it. The order matters: types and id first, then removal, then gating, and the track is
// filled in only once it is known to be offered.
DecodedTrack decodeAudiusTrack(const json& value) {
    DecodedTrack decoded;
    if (!value.is_object()) {
        decoded.problem = typeProblem("data", value, "a list of objects");
        return decoded;
    }
    std::string problem;
    auto id = text(value, "id", "id", problem);
    auto title = text(value, "title", "title", problem);
    const json* user = object(value, "user", "user", problem);
    std::optional<std::string> artist;
    if (user) artist = text(*user, "name", "user.name", problem);
    const json* artwork = object(value, "artwork", "artwork", problem);
    std::optional<std::string> cover;
    if (artwork) cover = text(*artwork, "480x480", "artwork.480x480", problem);
    const json* stream = object(value, "stream", "stream", problem);
    const json* preview = object(value, "preview", "preview", problem);
    const json* access = object(value, "access", "access", problem);
    // Missing fields are looked at only when no type error was found, so an id that is a number is
    // reported as such and not as missing. From here on an empty problem guarantees that both id
    // and title are set.
    if (problem.empty() && (!id || !title)) problem = !id ? "a track without an id" : "a track without a title";
    if (problem.empty() && !isAudiusHashId(*id)) problem = "a track id of another form";
    if (!problem.empty()) {
        decoded.problem = std::move(problem);
        return decoded;
    }

    // Flags that are absent speak for the song: it counts as not deleted, as streamable, and its
    // user as active.
    if (flag(value, "is_delete", false) || !flag(value, "is_streamable", true) ||
        (user && flag(*user, "is_deactivated", false))) {
        decoded.verdict = TrackVerdict::removed;
        return decoded;
    }
    // A gated song has no stream for a listener who is not signed in; its
    // preview, when it has one, plays instead.
    bool gated = (access && !flag(*access, "stream", true)) ||
                 (flag(value, "is_stream_gated", false) && !stream);
    CatalogueTrack track;
    // A song marked as stream-gated that still has a stream object, and whose access doesn't deny
    // streaming, is not gated and plays in full. Only the link actually chosen is read, so a bad
    // preview address doesn't harm an open song.
    track.Sources = gated ? mediaSources(preview, "preview", problem) : mediaSources(stream, "stream", problem);
    if (!problem.empty()) {
        decoded.problem = std::move(problem);
        return decoded;
    }
    // Only a gated song is turned away for lack of sources; an open one goes on with an empty
    // list.
    if (gated && track.Sources.empty()) {
        decoded.verdict = TrackVerdict::supportersOnly;
        return decoded;
    }
    track.PreviewOnly = gated;
    track.ID = "audius:" + *id;
    track.Title = std::move(*title);
    track.Artist = artist.value_or("");
    track.Cover = cover.value_or("");
    // Assigned even when there is no cover, so the field holds an empty list in that case.
    track.Mirrors = std::vector<std::string>{};
    if (cover) {
        auto mirrors = artwork->find("mirrors");
        track.Mirrors = onMirrors(*cover, mirrors == artwork->end() ? nullptr : &*mirrors);
    }
    if (user) {
        // Unlike the track's own id, an artist id of another form costs only this field and not
        // the song.
        if (auto artistId = shownText(*user, "id"); artistId && isAudiusHashId(*artistId)) track.ArtistID = *artistId;
        if (auto handle = shownText(*user, "handle")) track.Handle = *handle;
    }
    if (auto genre = shownText(value, "genre")) track.Genre = *genre;
    // Only a path with a single leading slash is joined to the site's base.
    if (auto permalink = shownText(value, "permalink"); permalink && permalink->starts_with("/") &&
                                                        !permalink->starts_with("//"))
        track.Permalink = std::string(audiusSiteBase) + *permalink;
    if (auto duration = value.find("duration"); duration != value.end() && duration->is_number()) {
        double seconds = duration->get<double>();
        // Zero, negative values and anything from 86400 up leave the duration at its default.
        if (std::isfinite(seconds) && seconds > 0 && seconds < 86400) track.Duration = seconds;
    }
    decoded.verdict = TrackVerdict::offered;
    decoded.track = std::move(track);
    return decoded;
}

namespace {

// The returned pointer refers to a member of the answer, so callers must keep the parsed value
// alive while they walk the list.
Result<const json*> dataList(const json& answer) {
    if (!answer.is_object()) return decodeError(std::string("the answer is ") + answer.type_name() + ", not an object");
    auto data = answer.find("data");
    if (data == answer.end()) return decodeError("the answer has no \"data\"");
    if (!data->is_array()) return decodeError(typeProblem("data", *data, "a list"));
    // A list over the limit is refused outright and not cut short.
    if (data->size() > audiusTrackLimit)
        return decodeError("more than " + std::to_string(audiusTrackLimit) + " tracks");
    return &*data;
}

Result<json> parseAnswer(std::string_view body) {
    JsonInputLimits limits;
    limits.maxBytes = audiusBodyLimit;
    limits.maxDepth = audiusDepthLimit;
    auto parsed = parseJsonInput(body, limits, JsonTrailing::ignore);
    if (!parsed.ok()) return decodeError(parsed.error().message);
    return std::move(parsed.value());
}

}  // namespace

Result<std::vector<CatalogueTrack>> decodeAudiusAnswer(std::string_view body, AnswerTally* tally) {
    auto parsed = parseAnswer(body);
    if (!parsed.ok()) return parsed.error();
    auto data = dataList(parsed.value());
    if (!data.ok()) return data.error();
    std::vector<CatalogueTrack> tracks;
    tracks.reserve(data.value()->size());
    AnswerTally counted;
    for (const auto& entry : *data.value()) {
        ++counted.entries;
        DecodedTrack decoded = decodeAudiusTrack(entry);
        if (decoded.verdict == TrackVerdict::malformed) {
            // The increment after the comparison keeps the first problem while still counting the
            // later ones.
            if (counted.malformed++ == 0) counted.firstProblem = decoded.problem;
        } else if (decoded.track) {
            tracks.push_back(std::move(*decoded.track));
        }
    }
    // Filled in before the check below, so the caller gets the counts even when the answer is then
    // refused. After a parse error or a missing list it is left untouched.
    if (tally) *tally = counted;
    // Three malformed entries out of three are an error, but two malformed and one removed give an
    // empty list, as does an answer with no entries.
    if (counted.malformed > 0 && counted.malformed == counted.entries) return decodeError(counted.firstProblem);
    return tracks;
}

// Here "data" is the track itself and not a list. A removed or supporters-only song is a success
// whose verdict tells the caller why there is no track.
Result<DecodedTrack> decodeAudiusTrackAnswer(std::string_view body) {
    auto parsed = parseAnswer(body);
    if (!parsed.ok()) return parsed.error();
    const json& answer = parsed.value();
    if (!answer.is_object()) return decodeError(std::string("the answer is ") + answer.type_name() + ", not an object");
    auto data = answer.find("data");
    if (data == answer.end()) return decodeError("the answer has no \"data\"");
    DecodedTrack decoded = decodeAudiusTrack(*data);
    if (decoded.verdict == TrackVerdict::malformed) return decodeError(decoded.problem);
    return decoded;
}

// nlohmann::json finds this function by its name and argument type, so an artist, or a vector of
// them, converts to JSON directly.
void to_json(json& out, const AudiusArtist& artist) {
    out = {{"id", artist.ID}, {"name", artist.Name}, {"handle", artist.Handle}};
}

Result<std::vector<AudiusArtist>> decodeAudiusUsersAnswer(std::string_view body, AnswerTally* tally) {
    auto parsed = parseAnswer(body);
    if (!parsed.ok()) return parsed.error();
    auto data = dataList(parsed.value());
    if (!data.ok()) return data.error();
    std::vector<AudiusArtist> artists;
    AnswerTally counted;
    for (const auto& entry : *data.value()) {
        ++counted.entries;
        std::string problem;
        std::optional<std::string> id, name, handle;
        if (!entry.is_object()) {
            problem = typeProblem("data", entry, "a list of objects");
        } else {
            id = text(entry, "id", "id", problem);
            name = text(entry, "name", "name", problem);
            handle = text(entry, "handle", "handle", problem);
            // The id is required, while a missing name or handle becomes an empty string below.
            if (problem.empty() && (!id || !isAudiusHashId(*id))) problem = "an artist without an id of the usual form";
        }
        if (!problem.empty()) {
            if (counted.malformed++ == 0) counted.firstProblem = problem;
            continue;
        }
        // Deactivated artists count as entries but not as malformed, so a list made up only of
        // them gives an empty result and no error.
        if (flag(entry, "is_deactivated", false)) continue;
        artists.push_back({*id, name.value_or(""), handle.value_or("")});
    }
    if (tally) *tally = counted;
    if (counted.malformed > 0 && counted.malformed == counted.entries) return decodeError(counted.firstProblem);
    return artists;
}

}  // namespace orvina

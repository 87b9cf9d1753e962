// The public Audius API as a catalogue: the addresses of its queries (the
// trending songs, a search, an artist's songs, related artists, one song)
// and the decoding of its answers into catalogue tracks.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "host/catalogue/catalogue.h"

namespace orvina {

// An answer of the API is read whole up to this size; a larger one is an error.
inline constexpr std::size_t audiusBodyLimit = 4 * 1048576;
// More tracks than any query of ours asks for: an answer with more is refused.
inline constexpr std::size_t audiusTrackLimit = 500;
// A track is a few levels deep (answer, list, track, user or artwork, size);
// this leaves room for the fields we ignore.
inline constexpr std::size_t audiusDepthLimit = 16;
// Songs a search asks for at a time; "More results" asks for the next ones.
inline constexpr int audiusSearchLimit = 25;
// An artist's songs for their page and the continuation, most played first.
inline constexpr int audiusArtistTrackLimit = 50;
inline constexpr int audiusRelatedArtistLimit = 10;

// The public page of every song: the answer's permalink is a path below it.
inline constexpr std::string_view audiusSiteBase = "https://audius.co";

// "audius:" followed by 1 to 16 letters and digits: the page's form of an Audius id.
bool isAudiusId(std::string_view id);
// 1 to 16 letters and digits: an Audius id of a song or an artist as the API writes it.
bool isAudiusHashId(std::string_view id);

// The query addresses. `base` is the API's base without a final "/";
// `apiKey`, when not empty, is sent as the API's "api_key" parameter.
struct AudiusAddresses {
    std::string base;
    std::string apiKey;

    std::string trending() const;
    std::string search(std::string_view query, int offset = 0) const;
    std::string artistTracks(std::string_view artistId) const;
    std::string relatedArtists(std::string_view artistId) const;
    std::string track(std::string_view trackId) const;
};

// What became of one track of an answer.
enum class TrackVerdict {
    offered,         // playable, or gated with a preview that plays
    removed,         // deleted, its artist's account closed, or not streamable
    supportersOnly,  // gated without a preview: only its supporters may play it
    malformed,       // not a track of the documented shape
};

struct DecodedTrack {
    TrackVerdict verdict = TrackVerdict::malformed;
    std::optional<CatalogueTrack> track;  // set when offered
    std::string problem;                  // why it is malformed
};

// One track object as the API writes it: id "audius:" + its id, its title,
// artist = user.name, the artist's id and handle, cover = artwork["480x480"]
// with the same picture on each of artwork.mirrors (host origins) as mirrors,
// duration, genre, permalink on audius.co, and the signed stream (or, for a
// gated track, preview) address on its host and each of its mirrors.
DecodedTrack decodeAudiusTrack(const nlohmann::json& value);

// {"data": [track, …]}: the offered tracks, in order. A malformed entry is
// left out and counted in `tally`; only an answer none of whose entries
// could be read is an error, as is an answer of the wrong shape.
Result<std::vector<CatalogueTrack>> decodeAudiusAnswer(std::string_view body, AnswerTally* tally = nullptr);

// {"data": track}: one song looked up again.
Result<DecodedTrack> decodeAudiusTrackAnswer(std::string_view body);

// An artist as the page knows one.
struct AudiusArtist {
    std::string ID;
    std::string Name;
    std::string Handle;
};
void to_json(nlohmann::json& out, const AudiusArtist& artist);

// {"data": [user, …]}: the artists, deactivated ones left out, malformed
// entries as in decodeAudiusAnswer.
Result<std::vector<AudiusArtist>> decodeAudiusUsersAnswer(std::string_view body, AnswerTally* tally = nullptr);

}  // namespace orvina

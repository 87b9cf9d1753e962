// The public Audius API as a catalogue: the addresses of its trending and
// search queries and the decoding of its answers into catalogue tracks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// "audius:" followed by 1 to 16 letters and digits: the page's form of an Audius id.
bool isAudiusId(std::string_view id);

// `base` is the API's base without a final "/".
std::string audiusTrendingAddress(const std::string& base);
std::string audiusSearchAddress(const std::string& base, std::string_view query);

// {"data": [track, …]}. Each track becomes a catalogue record: id "audius:" +
// its id, its title, artist = user.name, cover = artwork["480x480"] or "", no
// album and no mirrors. Tracks without an id or title, or whose id does not
// make an Audius id, are dropped; a value of the wrong type anywhere we read
// is an error, and fields we do not read are ignored.
Result<std::vector<CatalogueTrack>> decodeAudiusAnswer(std::string_view body);

}  // namespace orvina

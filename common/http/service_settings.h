// Every remote host Orvina talks to, in one place. The catalogue client, the
// artwork allow-list and the page's content-security policy all read these
// values, so they cannot drift apart.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvina::services {

// The public Audius API: the default catalogue, and the streams of "audius:"
// songs whatever the catalogue. It answers the /v1 queries itself, so no node
// has to be chosen first.
inline constexpr std::string_view audiusApiHost = "api.audius.co";

// Host of the video thumbnails used as fallback covers of catalogue songs.
inline constexpr std::string_view thumbnailHost = "i.ytimg.com";

// Cover pictures of catalogue songs: the thumbnail host and three user-content image hosts.
inline constexpr std::array<std::string_view, 4> imageHosts = {
    "i.ytimg.com", "lh3.googleusercontent.com", "yt3.ggpht.com", "yt3.googleusercontent.com"};

// The Audius domain and four domains of its long-standing storage nodes.
// Pictures below them may always be fetched; the many other nodes' hosts
// come from the answers themselves (ContentHosts), and streams may come from
// any HTTPS host.
inline constexpr std::array<std::string_view, 5> audiusDomains = {
    "audius.co", "audius.org", "figment.io", "cultur3stake.com", "staked.cloud"};

// Domain suffixes of the artwork allow-list: "." + each Audius domain.
std::array<std::string, 5> artworkDomainSuffixes();

// "https://api.audius.co": the Audius API base without a final "/".
std::string defaultAudiusApiBase();

// The address of a service as a listener gives it (an environment variable,
// the Settings dialog): white space around it is dropped; it must parse as an
// absolute https URL with a host, without user information, query or
// fragment. Gives the trimmed address; the error says what is wrong in words
// a listener can act on.
Result<std::string> httpsServiceAddress(std::string_view text);

// Scheme, host and port of an absolute URL ("https://h:8443/x" gives "https://h:8443").
std::string originOf(std::string_view url);

}  // namespace orvina::services

// What the page asks the player to play, and where online audio may come
// from. The page names a song by the address its own audio element would
// load: the library's media path ("…/local/track/<id>") for a local song, the
// HTTPS stream address for an online one. The player never trusts a path
// from the page: a local song is played from the library's own file for that
// id, and a stream only from an HTTPS host the page's media policy admits,
// every redirect included.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"

namespace orvina::player {

struct PlayerSource {
    enum class Kind { none, local, stream };
    Kind kind = Kind::none;
    std::string id;       // local: the track id
    std::string address;  // stream: the page's address, before any redirect

    bool operator==(const PlayerSource&) const = default;
};

// "" is no source (the page empties its player). A local address is
// "/local/track/<id>" on the page's own origin or below `localMediaBase`
// (the loopback audio server, "http://127.0.0.1:PORT/TOKEN"); a stream
// address is an absolute https address. Anything else is an error.
Result<PlayerSource> playerSource(std::string_view address, std::string_view localMediaBase);

// The page's media policy for streams, as a list of sources in the manner
// of a content-security policy's media-src: "https:" (any HTTPS host),
// "https://host", "https://host:port", "https://host:*" and
// "https://*.domain" (below the domain, not the domain itself). Hosts
// compare without regard to case; a source without a port means 443.
class StreamPolicy {
public:
    StreamPolicy() = default;
    explicit StreamPolicy(std::vector<std::string> sources) : sources_(std::move(sources)) {}

    // Whether `address`, an absolute address, may be streamed from.
    bool allows(std::string_view address) const;
    const std::vector<std::string>& sources() const { return sources_; }

private:
    std::vector<std::string> sources_;
};

// Scheme, host (lower case) and port (443 when none is written) of an
// absolute https address with a host and no user information; an error for
// anything else.
struct HttpsOrigin {
    std::string host;
    int port = 443;
};
Result<HttpsOrigin> httpsOriginOf(std::string_view address);

}  // namespace orvina::player

// Online cover art for the floating player, the media controls and the
// page: which addresses may be fetched, the download with its limits, and
// the per-user cache that keeps each picture once. The player can only show
// files, so a fetched picture is stored under root/"Artwork" and its path
// handed to the presentation.
//
// A picture may come from the fixed image hosts of the discovery service,
// from below the Audius domains, or from any host that a catalogue answer
// named for it (ContentHosts); whatever the host, the connection is only
// opened to a public address (AddressPolicy), so that no answer can make
// Orvina fetch from this machine or the local network.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "common/http/content_hosts.h"
#include "common/http/http_client.h"

namespace orvina {

class CancelToken;

// The form of an address that may be fetched: HTTPS, no user information, no
// explicit port.
bool validNotchArtwork(std::string_view address);

// Whether a picture may be fetched from `host` (lower case): one of the exact
// image hosts, a name below one of the Audius domains, or a host that an
// answer named (`named`, may be null).
bool artworkHostAllowed(std::string_view host, const ContentHosts* named);

// Before each redirect: allowed while fewer than 3 requests were made for the
// fetch and the target has the form above on an allowed host; otherwise
// "unsupported artwork redirect". (A storage node that lacks a picture hands
// it to a node that holds it; when the answers never named that one, the
// next mirror is tried instead.)
Result<void> artworkRedirectCheck(const std::string& target, std::size_t requestsMade,
                                  const ContentHosts* named = nullptr);

inline constexpr std::size_t artworkBodyLimit = 2097152;

class ArtworkClient {
public:
    // 5 seconds per fetch, Orvina's User-Agent, public addresses only; the
    // client adds the artwork redirect check over `named`.
    static HttpClientOptions defaultOptions();
    explicit ArtworkClient(HttpClientOptions options = defaultOptions(), const ContentHosts* named = nullptr);

    // The body of an exactly-200 answer of at most 2 MiB, or the error.
    Result<std::string> download(const std::string& address, const std::shared_ptr<CancelToken>& context) const;

    const ContentHosts* namedHosts() const { return named_; }

private:
    HttpClient http_;
    const ContentHosts* named_;
};

// root/"Artwork"/<SHA-256 hex>.cover, made absolute: the digest of the
// picture's content id and size for an Audius content address (the same
// picture on any host, so it survives the host changing between answers),
// else of the address bytes.
std::string artworkCachePath(const std::string& root, std::string_view address);

// The absolute cache path of a usable picture for `address`, downloading it
// when the cache has none (from `address`, then from each other address an
// answer named for the same picture), or "" on any failure. Leaves no
// temporary file.
std::string fetchArtwork(const ArtworkClient& client, const std::string& root,
                         const std::shared_ptr<CancelToken>& context, const std::string& address);

}  // namespace orvina

// Online cover art for the floating player: which addresses may be fetched,
// the download with its limits, and the per-user cache that keeps each
// picture once. The player can only show files, so a fetched picture is
// stored under root/"Artwork" and its path handed to the presentation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "common/base/result.h"
#include "common/http/http_client.h"

namespace orvina {

class CancelToken;

// HTTPS, no user information, no explicit port, and a host that is one of the
// exact image hosts or lies below one of the Audius domains.
bool validNotchArtwork(std::string_view address);

// Before each redirect: allowed while fewer than 3 requests were made for the
// fetch and the target passes validNotchArtwork; otherwise "unsupported
// artwork redirect".
Result<void> artworkRedirectCheck(const std::string& target, std::size_t requestsMade);

inline constexpr std::size_t artworkBodyLimit = 2097152;

class ArtworkClient {
public:
    // 5 seconds per fetch, the artwork redirect check.
    static HttpClientOptions defaultOptions();
    explicit ArtworkClient(HttpClientOptions options = defaultOptions());

    // The body of an exactly-200 answer of at most 2 MiB, or the error.
    Result<std::string> download(const std::string& address, const std::shared_ptr<CancelToken>& context) const;

private:
    HttpClient http_;
};

// root/"Artwork"/<SHA-256 hex of the address bytes>.cover, made absolute.
std::string artworkCachePath(const std::string& root, std::string_view address);

// The absolute cache path of a usable picture for `address`, downloading it
// when the cache has none, or "" on any failure. Leaves no temporary file.
std::string fetchArtwork(const ArtworkClient& client, const std::string& root,
                         const std::shared_ptr<CancelToken>& context, const std::string& address);

}  // namespace orvina

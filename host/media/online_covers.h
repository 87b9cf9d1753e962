// Cover pictures of online songs for the page, through the artwork cache.
// The page's image policy admits only a few hosts, and Audius pictures come
// from many; rather than widen the policy, the page asks its own origin for
// "/online/cover/" + the address, and the host answers with the cached
// picture, fetched with the cache's checks (allowed hosts over HTTPS, size,
// pixel count, PNG or JPEG) when it has none yet.
#pragma once

#include <string>
#include <string_view>

#include "common/http/http_message.h"
#include "floating/artwork.h"

namespace orvina {

inline constexpr std::string_view onlineCoverPath = "/online/cover/";

// Whether the media handler should pass the request here.
bool isOnlineCoverRequest(const http::Request& request);

// GET or HEAD of onlineCoverPath + address (percent-decoded by the shell):
// the picture with its type and byte ranges, or 404 when the address is not
// allowed or no usable picture can be had.
http::Response serveOnlineCover(const ArtworkClient& client, const std::string& root, const http::Request& request);

}  // namespace orvina

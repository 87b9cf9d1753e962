// The listener's own Audius API key (optional). Without one, every Orvina
// shares the API's allowance for unkeyed callers of the app "Orvina"; with
// one, requests count against the key's own. The key is public by the API's
// own account (it is meant to be used in apps, unlike a bearer token, which
// acts for its owner and is never asked for here), so it is sent as the API
// documents, as the "api_key" parameter, also on the stream addresses the
// page plays. It is kept in its own small file in the library folder.
#pragma once

#include <string>
#include <string_view>

#include "common/base/result.h"

namespace orvina {

inline constexpr std::string_view audiusKeyFileName = "audius-api-key.json";

// White space around it dropped; 1 to 128 letters, digits, "-" and "_", or
// "" for none. The error says what is wrong in words a listener can act on.
Result<std::string> audiusApiKeyFromText(std::string_view text);

// The saved key, or "" when there is none or the file is unreadable.
std::string readAudiusApiKey(const std::string& path);
// Saves the key (an empty key removes the file).
Result<void> saveAudiusApiKey(const std::string& path, const std::string& key);

}  // namespace orvina

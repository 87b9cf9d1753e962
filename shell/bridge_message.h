// The page's calls as they arrive: JSON text {"method": NAME, "args": [...]}
// written by the bridge script. The text comes from the page, so it is read
// under the one JSON policy for outside input (bounded depth and size,
// linear time), and its arguments are moved out, never copied.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace orvina::shell {

struct BridgeMessage {
    std::string method;
    nlohmann::json arguments;  // a JSON array; empty when the message has no "args"
};

// The largest message read; a cover address in a floating-player report is the largest thing sent.
inline constexpr std::size_t bridgeMessageByteLimit = 8u << 20;

// A lone UTF-16 surrogate in a string argument (half an emoji cut off by the
// page) becomes one U+FFFD instead of spoiling the whole call. Errors are
// "malformed bridge message: …" with the reason, never quoting the text.
Result<BridgeMessage> decodeBridgeMessage(std::string_view text);

}  // namespace orvina::shell

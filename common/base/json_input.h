// The one way JSON from outside the process (the network, the page, files on
// disk) becomes a value. The limits keep a hostile input from costing more
// than its size: nesting is capped, so building, copying and destroying the
// value never recurse deeply, and the work is linear in the input's length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace orvina {

struct JsonInputLimits {
    std::size_t maxBytes = 16u << 20;
    std::size_t maxDepth = 64;
};

// What follows the first complete value: the network answers of some services
// may carry more after it, which is ignored; stored files must end with it.
enum class JsonTrailing { reject, ignore };

// Parses one JSON value. Errors name the byte offset but never quote the
// input, so that hostile bytes do not travel on in error texts.
Result<nlohmann::json> parseJsonInput(std::string_view bytes, const JsonInputLimits& limits = {},
                                      JsonTrailing trailing = JsonTrailing::reject);

// The same, for decoders that care about the order of an object's members:
// every member is kept in the order written, repeated keys included, and the
// decoder chooses which one counts. Linear in the input like the other.
Result<nlohmann::ordered_json> parseOrderedJsonInput(std::string_view bytes, const JsonInputLimits& limits = {},
                                                     JsonTrailing trailing = JsonTrailing::reject);

// JSON text written by JavaScript's JSON.stringify holds a string's lone
// UTF-16 surrogates as "\uD83D"-style escapes, which strict JSON refuses.
// This gives the text with each such escape replaced by "\ufffd", so that a
// half character in page text costs one replacement character instead of
// the whole message. Paired surrogates and everything else stay as they are.
std::string replaceLoneSurrogateEscapes(std::string_view text);

}  // namespace orvina

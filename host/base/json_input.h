// The one way JSON from outside the process (the network, the page, files on
// disk) becomes a value. The limits keep a hostile input from costing more
// than its size: nesting is capped, so building, copying and destroying the
// value never recurse deeply, and the work is linear in the input's length.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/base/result.h"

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

}  // namespace orvina

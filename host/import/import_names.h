// The text rules of an import: which extension a picked path has and the
// title a file gets from its name.
#pragma once

#include <string>
#include <string_view>

namespace orvina {

// From the last "." after the last "/" to the end, dot included, exactly as
// written; empty when the last path element has no dot.
std::string_view pathExtension(std::string_view path);

// The last path element with `extension` (as written) removed from its end.
std::string titleFromPath(std::string_view path, std::string_view extension);

}  // namespace orvina

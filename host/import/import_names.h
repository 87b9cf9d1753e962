// The text rules of an import: which extension a picked path has, the title
// a file gets from its name, and the white space trimmed from tag texts.
#pragma once

#include <string>
#include <string_view>

namespace orvina {

// From the last "." after the last "/" to the end, dot included, exactly as
// written; empty when the last path element has no dot.
std::string_view pathExtension(std::string_view path);

// The last path element with `extension` (as written) removed from its end.
std::string titleFromPath(std::string_view path, std::string_view extension);

// Leading and trailing Unicode white space removed (ASCII space and
// controls \t \n \v \f \r, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). Bytes that are not valid UTF-8 stop the trim.
std::string trimSpace(std::string_view text);

}  // namespace orvina

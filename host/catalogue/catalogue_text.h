// Text rules of the catalogue queries: what counts as white space and as a
// character in a search, the form of a catalogue id, and the query encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvina {

// Removes leading and trailing Unicode white space (the White_Space property).
// Bytes that are not valid UTF-8 are never white space.
std::string_view trimWhiteSpace(std::string_view text);

// Unicode code points in UTF-8 text; each byte that is not part of a valid
// sequence counts as one.
std::size_t countCodePoints(std::string_view text);

// 11 characters, each A-Z, a-z, 0-9, "_" or "-"; nothing is trimmed.
bool isCatalogueId(std::string_view id);

// Form encoding of one parameter: name=value, where a space becomes "+",
// A-Z a-z 0-9 - _ . ~ stay, and every other byte becomes %XX (upper case).
std::string formParameter(std::string_view name, std::string_view value);

}  // namespace orvina

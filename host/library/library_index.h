// The library.json format: a hand-written encoder whose bytes are fixed (two
// spaces of indent, keys in record order, HTML-safe escapes) and a lenient
// decoder that accepts any JSON array of objects with text values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/base/result.h"
#include "host/library/track.h"

namespace orvina {

// The index file's exact bytes; "[]" for an empty list, no final line end.
std::string encodeLibraryIndex(const std::vector<Track>& tracks);

// Reads an index: keys match without regard to letter case, unknown keys are
// ignored, missing keys and null values leave a field empty, and a whole-file
// null is an empty library. The error text is the decoder's own words.
Result<std::vector<Track>> decodeLibraryIndex(std::string_view bytes);

// One JSON string literal, quotes included, with the index file's escapes.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace orvina

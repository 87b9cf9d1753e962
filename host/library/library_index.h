// The library.json format: a hand-written encoder whose bytes are fixed (two
// spaces of indent, keys in record order, HTML-safe escapes) and a lenient
// decoder that accepts any JSON array of objects with text values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"
#include "host/library/track.h"

namespace orvina {

// The index file's exact bytes; "[]" for an empty list, no final line end.
// A list of records is "[\n", the records separated by ",\n", then "\n]".
std::string encodeLibraryIndex(const std::vector<Track>& tracks);

// The index in pieces, for a file that grows at its end: "[", then the
// records of tracks[from...] each after its separator (as they follow a head
// that lists `from` tracks), then the closing of a list of `count` tracks.
void appendLibraryIndexRecords(std::string& out, const std::vector<Track>& tracks, std::size_t from);
std::string_view libraryIndexClosing(std::size_t count);

// The largest index read: a hundred thousand tracks take about a tenth of it.
inline constexpr std::size_t libraryIndexByteLimit = 256u << 20;

// Reads an index: keys match without regard to letter case, unknown keys are
// ignored, missing keys and null values leave a field empty, and a whole-file
// null is an empty library. Nesting deeper than 64 levels is refused, and the
// work is linear in the size whatever the number of keys.
Result<std::vector<Track>> decodeLibraryIndex(std::string_view bytes);

// One JSON string literal, quotes included, with the index file's escapes.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace orvina

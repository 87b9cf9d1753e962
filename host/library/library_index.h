// The library.json format: a hand-written encoder whose bytes are fixed (two
// spaces of indent, keys in record order, HTML-safe escapes) and a lenient
// decoder that accepts any JSON array of objects with text values, reading
// the file straight into the track store with no JSON tree in between.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/result.h"
#include "host/library/track.h"
#include "host/library/track_store.h"

namespace orvina {

// The index file's exact bytes; "[]" for an empty list, no final line end.
// A list of records is "[\n", the records separated by ",\n", then "\n]".
std::string encodeLibraryIndex(const std::vector<Track>& tracks);
std::string encodeLibraryIndex(const TrackStore& tracks);

// The index in pieces, for a file that grows at its end or is written a
// piece at a time: "[", then the records of tracks[from, to) each after its
// separator (as they follow a head that lists `from` tracks), then the
// closing of a list of `count` tracks.
void appendLibraryIndexRecords(std::string& out, const std::vector<Track>& tracks, std::size_t from);
void appendLibraryIndexRecords(std::string& out, const TrackStore& tracks, std::size_t from,
                               std::size_t to = TrackStore::npos);
// One record and the separator before it, as the `index`th of the list.
void appendLibraryIndexRecord(std::string& out, const TrackView& track, std::size_t index);
std::string_view libraryIndexClosing(std::size_t count);

// The largest index read: a million tracks with tags of ordinary lengths
// take about a quarter of it.
inline constexpr std::size_t libraryIndexByteLimit = 1u << 30;

// Reads an index: keys match without regard to letter case, unknown keys are
// ignored, missing keys and null values leave a field empty, a later key wins
// over an earlier one, and a whole-file null is an empty library. Nesting
// deeper than 64 levels is refused, and the work is linear in the size
// whatever the number of keys. On an error `into` holds what was read
// before it.
Result<void> decodeLibraryIndex(std::string_view bytes, TrackStore& into);
// The same into a list, for the tests and the fuzzer.
Result<std::vector<Track>> decodeLibraryIndex(std::string_view bytes);

// One JSON string literal, quotes included, with the index file's escapes.
void appendJsonString(std::string& out, std::string_view text);

// A track's id as a JSON string literal: a digest in hex, any other id escaped.
void appendJsonId(std::string& out, const TrackView& track);

}  // namespace orvina

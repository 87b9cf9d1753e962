// What an import takes from a file's tags, read through the one function
// that every import path (picked files, folders, drops, adoption at start)
// calls, so that where and how tags are read can change in one place.
#pragma once

#include <optional>
#include <string>

#include "host/tags/tag_reader.h"

namespace orvina {

struct TrackTags {
    std::string title;      // white space trimmed; empty when the tags have none
    std::string artist;     // white space trimmed
    std::string album;      // white space trimmed
    std::string cover;      // the picture's bytes, at most 6 MiB, of an accepted type; else empty
    std::string coverType;  // "image/jpeg", "image/png", "image/gif" or "image/webp"; empty without cover
    SongProperties song;    // numbering, year, genre, album artist and the audio's properties
};

// Reads the tags of the open file `fd` (borrowed, read with explicit
// offsets). nullopt when neither its tags nor its audio can be read, which
// is no error: such a file keeps its file-name title. A file without tags
// gives empty texts and the properties of its audio.
std::optional<TrackTags> readTrackTags(int fd);

// What the import takes from tags already read (with pictures up to
// trackCoverLimit bytes): the texts trimmed, the cover kept when its type is accepted.
inline constexpr std::size_t trackCoverLimit = 6'291'456;  // 6 MiB
TrackTags trackTagsOf(TagInfo tags);

}  // namespace orvina

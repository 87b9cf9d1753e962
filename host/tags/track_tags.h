// What an import takes from a file's tags, read through the one function
// that every import path (picked files, folders, drops, adoption at start)
// calls, so that where and how tags are read can change in one place.
#pragma once

#include <optional>
#include <string>

#include "host/tags/cover_check.h"
#include "host/tags/tag_reader.h"

namespace orvina {

struct TrackTags {
    std::string title;      // white space trimmed; empty when the tags have none
    std::string artist;     // white space trimmed
    std::string album;      // white space trimmed
    std::string cover;      // the picture's bytes, checked by checkCover; else empty
    std::string coverType;  // "image/jpeg", "image/png", "image/gif" or "image/webp"; empty without cover
    std::string coverRefusal;  // why the tags' picture was left out; empty when it was taken or there was none
    SongProperties song;    // numbering, year, genre, album artist and the audio's properties
    std::string container;  // as TagInfo::container
};

// Reads the tags of the open file `fd` (borrowed, read with explicit
// offsets). nullopt when neither its tags nor its audio can be read, which
// is no error: such a file keeps its file-name title. A file without tags
// gives empty texts and the properties of its audio.
std::optional<TrackTags> readTrackTags(int fd);

// What a read came to: tags (or the audio alone), nothing to read (no tags,
// a damaged file: no reader will do better), or a tag reader that died or
// stalled on the file (another read may).
enum class TagReadOutcome { read, nothing, readerFailed };
struct TrackTagRead {
    TagReadOutcome outcome = TagReadOutcome::nothing;
    TrackTags tags;
};

// As readTrackTags, telling a reader's death from a file with nothing to
// read; a reader that died is asked once more at once (a new helper starts).
TrackTagRead readTrackTagsRetrying(int fd);

// What the import takes from tags already read (with pictures up to
// trackCoverLimit bytes): the texts trimmed, the cover kept when checkCover accepts it.
inline constexpr std::size_t trackCoverLimit = coverByteLimit;
TrackTags trackTagsOf(TagInfo tags);

}  // namespace orvina

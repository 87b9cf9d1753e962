// Reads title, artist, album and one attached picture from an audio file's
// tags. The container is recognised from the file's first bytes, never from
// its name, because a misnamed file would otherwise be parsed as the wrong
// format and give nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/base/result.h"

namespace orvina {

struct TagInfo {
    std::string title;   // UTF-8, as written in the tag (not trimmed)
    std::string artist;
    std::string album;
    // The front cover when the tag marks one, else the first picture; empty
    // when there is none or when the chosen one is larger than the caller's limit.
    std::string picture;
};

// The import's tag reading. The tags are parsed in a separate helper process
// (orvina-tag-reader, see tag_worker.h), so that a file that crashes or
// stalls the parser costs that file's tags and nothing else: such a file, like
// one without tags, gives an error, and the import keeps its file-name title.
// `fd` stays open and owned by the caller; it is lent to the helper for the
// one read. Safe to call from several threads; calls take turns.
Result<TagInfo> readTags(int fd, std::size_t maxPictureBytes);

// The parser itself, in this process: what the helper runs for each file,
// and what the tests and the fuzzer call directly. Reads from `fd` with
// explicit offsets, so the descriptor's own position does not matter. Gives
// the error "no tags" when the container is not recognised, carries no tag,
// or is damaged beyond reading, and "tags nested too deeply" for a structure
// nested far deeper than any real file's. Hostile data never makes it read
// more than a fixed budget of bytes.
Result<TagInfo> parseTags(int fd, std::size_t maxPictureBytes);

// The same with a chosen read budget instead of the default one; for tests
// and the fuzzer, which run the parsers out of budget at every point.
Result<TagInfo> parseTags(int fd, std::size_t maxPictureBytes, std::uint64_t readBudget);

}  // namespace orvina

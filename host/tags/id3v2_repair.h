// ID3v2 tags as some taggers write them and the tag library misreads:
//
// - a frame with the "grouping identity" flag carries one byte (its group)
//   before its data; the tag library takes that byte for the text encoding,
//   which gives mojibake or nothing;
// - a text frame that declares ISO-8859-1 but holds UTF-8 (a common slip)
//   comes out as "CafÃ©".
//
// repairedId3v2 reads such a tag and gives it rewritten without those
// faults (the group bytes dropped, the UTF-8 declared), for the tag library
// to parse from memory; nothing when the tag needs no repair, so that the
// usual reading, straight from the file, goes on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvina {

// The ID3v2 tag at `offset` of `fd`, at most `maxBytes` of it read.
std::optional<std::string> repairedId3v2(int fd, std::uint64_t offset, std::uint64_t fileLength,
                                         std::uint64_t maxBytes);

}  // namespace orvina

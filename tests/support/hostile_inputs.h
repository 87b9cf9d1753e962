// Inputs that once crashed or stalled Orvina, made at test time: files whose
// structure nests far deeper than any real one, and JSON texts that are deep
// or wide. Kept small (under a few megabytes) while still beyond any limit.
#pragma once

#include <cstddef>
#include <string>

namespace orvina::testing {

// An M4A whose moov/udta atoms nest `depth` levels (8 bytes a level).
std::string nestedAtomsM4a(std::size_t depth);

// An MP3 whose ID3v2.3 tag holds `frameId` ("CHAP" or "CTOC") frames each
// embedded in the one before, `depth` levels deep, followed by a few silent
// MPEG frames.
std::string nestedChapterMp3(std::size_t depth, const std::string& frameId);

// A RIFF WAVE file with a short tone and the tag above in its "id3 " chunk.
std::string nestedChapterWav(std::size_t depth);

// "[[[…]]]" `depth` levels deep, and the same wrapped: `before` + arrays + `after`.
std::string deepArrays(std::size_t depth);
std::string deepArraysInside(const std::string& before, std::size_t depth, const std::string& after);

// One JSON object of `count` distinct keys "k0".."kN" with number values.
std::string manyKeysObject(std::size_t count);

}  // namespace orvina::testing

// A cheap look at a file's tag structure before the tag library parses it.
// The library reads nested MP4 atoms and ID3v2 chapter frames (CHAP, CTOC)
// by recursion, one stack frame per level, so a crafted file of a hundred
// thousand levels overflows the stack however few bytes it may read. Real
// files nest a handful of levels; these checks walk the same structure
// without recursion and refuse a file that nests deeper than any real one.
#pragma once

#include <cstdint>

#include "common/base/result.h"

namespace orvina {

// Deepest nesting accepted: MP4 containers (moov/trak/mdia/minf/stbl/stsd is
// six) and ID3v2 frames embedded in chapter frames (one in real files).
inline constexpr std::size_t maxMp4ContainerDepth = 24;
inline constexpr std::size_t maxId3v2FrameDepth = 4;

// Each gives the error "tags nested too deeply" for a refused file, and
// success for anything else, damaged or not: damage is the parser's concern.
Result<void> checkMp4Nesting(int fd, std::uint64_t fileLength);
// The ID3v2 tag at `offset` (MP3 at 0, DSF at its metadata offset).
Result<void> checkId3v2Nesting(int fd, std::uint64_t offset, std::uint64_t fileLength);
// Every ID3v2 tag in the chunks of a RIFF WAVE file.
Result<void> checkWavNesting(int fd, std::uint64_t fileLength);

}  // namespace orvina

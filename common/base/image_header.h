// Reads only the header of a picture: enough to learn its format and size
// without decoding any of it, so that a picture far too large to decode is
// refused before anything decodes it.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/base/result.h"

namespace orvina {

enum class ImageFormat { Png, Jpeg, Gif, Webp };

struct ImageHeader {
    ImageFormat format;
    std::uint32_t width;
    std::uint32_t height;
};

// An error for anything that is not a PNG, JPEG, GIF or WebP picture with a
// readable header. A GIF's size is its canvas grown to hold every frame.
Result<ImageHeader> readImageHeader(std::string_view bytes);

// The most pixels a picture may have wherever Orvina shows one (online
// artwork and the covers of songs alike): 4000 × 4000.
inline constexpr std::uint64_t maxPicturePixels = 16'000'000;

// Whether the picture in the open file `fd` (read with explicit offsets, its
// first megabyte at most) has a readable header and at most maxPicturePixels:
// for covers stored before they were checked at import.
bool pictureFileWithinLimits(int fd);

}  // namespace orvina

// Reads only the header of a PNG or JPEG picture: enough to learn its format
// and size without decoding any of it.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/base/result.h"

namespace orvina {

enum class ImageFormat { Png, Jpeg };

struct ImageHeader {
    ImageFormat format;
    std::uint32_t width;
    std::uint32_t height;
};

// An error for anything that is not a PNG or JPEG with a readable header.
Result<ImageHeader> readImageHeader(std::string_view bytes);

// A picture the floating player may show: PNG or JPEG, width and height above
// zero, at most 16,000,000 pixels.
inline constexpr std::uint64_t artworkMaxPixels = 16'000'000;
Result<void> checkArtworkImage(std::string_view bytes);

}  // namespace orvina

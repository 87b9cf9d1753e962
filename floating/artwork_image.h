// Whether a downloaded picture is one the floating player may show, from its
// header alone (common/base/image_header.h reads it).
#pragma once

#include <cstdint>
#include <string_view>

#include "common/base/image_header.h"
#include "common/base/result.h"

namespace orvina {

// A picture the floating player may show: PNG or JPEG, width and height above
// zero, at most 16,000,000 pixels.
inline constexpr std::uint64_t artworkMaxPixels = maxPicturePixels;
Result<void> checkArtworkImage(std::string_view bytes);

}  // namespace orvina

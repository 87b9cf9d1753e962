/*
 * Turns the header reader's result into success or the error of the first check that fails.
 */
#include "floating/artwork_image.h"

namespace orvina {

Result<void> checkArtworkImage(std::string_view bytes) {
    auto header = readImageHeader(bytes);
    if (!header.ok()) return header.error();
    const auto [format, width, height] = header.value();
    if (format != ImageFormat::Png && format != ImageFormat::Jpeg) return makeError("image: not a png or jpeg picture");
    if (width == 0 || height == 0) return makeError("image: empty dimension");
    // Widening one side first makes the product 64-bit, so large sides cannot wrap below the
    // limit.
    if (std::uint64_t(width) * height > artworkMaxPixels) return makeError("image: too many pixels");
    return success();
}

}  // namespace orvina

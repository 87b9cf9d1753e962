/*
 * Judges a picture from its bytes without decoding it, in the order of size, sniffed type,
 * readable header and pixel count; the first test that fails supplies the refusal.
 */
#include "host/tags/cover_check.h"

#include <cstdint>

#include "common/base/image_header.h"
#include "host/tags/image_sniff.h"

namespace orvina {
namespace {

bool isAcceptedCoverType(std::string_view type) {
    return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

// 24000 → "24,000".
std::string grouped(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Works from the right, so an insertion does not shift the places still to come: "16000000"
    // becomes "16000,000", then "16,000,000".
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

}  // namespace

CoverVerdict checkCover(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() > coverByteLimit) return {"", "the picture is larger than 6 MiB"};
    std::string_view type = sniffImageType(bytes);
    if (!isAcceptedCoverType(type)) return {"", "not a JPEG, PNG, GIF or WebP picture"};
    auto header = readImageHeader(bytes);
    if (!header.ok()) return {"", "the picture's header cannot be read"};
    // Held in 64 bits so that the product below is not taken in 32, where 65,536 × 65,536 would
    // wrap to 0.
    const std::uint64_t width = header.value().width;
    const std::uint64_t height = header.value().height;
    if (width == 0 || height == 0) return {"", "the picture has no pixels"};
    if (width * height > maxPicturePixels)
        return {"", grouped(width) + " × " + grouped(height) + " pixels, more than " + grouped(maxPicturePixels)};
    return {std::string(type), ""};
}

}  // namespace orvina

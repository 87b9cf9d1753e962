/*
 * Tells a PNG from a JPEG by its first bytes, takes width and height from the header and applies
 * the player's size limits. A PNG keeps its size at fixed offsets, while a JPEG has to be walked
 * segment by segment until a frame header turns up. checkArtworkImage builds on readImageHeader
 * and refuses empty or oversized pictures.
 */
#include "floating/artwork_image.h"

#include <string>

namespace orvina {

namespace {

// Checks no bounds, so callers first make sure that at + 3 lies inside bytes. Without the uint8_t
// casts, bytes above 0x7F could sign-extend into the higher bits. Example: 00 00 01 2C gives 300.
std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

std::uint32_t bigEndian16(std::string_view bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 1]));
}

// Bit depths each PNG colour type allows.
bool validPngDepth(unsigned colourType, unsigned depth) {
    switch (colourType) {
        case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2: case 4: case 6: return depth == 8 || depth == 16;
        default: return false;
    }
}

// The signature, then the IHDR chunk, which PNG requires to come first.
Result<ImageHeader> readPngHeader(std::string_view bytes) {
    // 8 bytes of signature, 8 of chunk length and type, 13 of IHDR data: 29 bytes, which covers
    // every fixed offset read below.
    constexpr std::size_t ihdrEnd = 8 + 8 + 13;
    if (bytes.size() < ihdrEnd) return makeError("png: header cut short");
    if (bigEndian32(bytes, 8) != 13 || bytes.substr(12, 4) != "IHDR") return makeError("png: no IHDR chunk first");
    std::uint32_t width = bigEndian32(bytes, 16);
    std::uint32_t height = bigEndian32(bytes, 20);
    // PNG sizes are at most 2^31 - 1.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return makeError("png: dimension out of range");
    if (!validPngDepth(std::uint8_t(bytes[25]), std::uint8_t(bytes[24])))
        return makeError("png: invalid colour type or bit depth");
    return ImageHeader{ImageFormat::Png, width, height};
}

bool isStartOfFrame(unsigned marker) {
    // SOF0 to SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the marker segments after SOI up to the first frame header.
Result<ImageHeader> readJpegHeader(std::string_view bytes) {
    std::size_t position = 2;
    for (;;) {
        // Skip anything up to the next marker, then any fill bytes (0xFF repeated).
        while (position < bytes.size() && std::uint8_t(bytes[position]) != 0xFF) ++position;
        while (position < bytes.size() && std::uint8_t(bytes[position]) == 0xFF) ++position;
        if (position >= bytes.size()) return makeError("jpeg: no frame header");
        const unsigned marker = std::uint8_t(bytes[position]);
        ++position;
        // These markers stand alone with no length field; going on would take unrelated bytes for
        // a length.
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) return makeError("jpeg: no frame header before the image data");
        if (position + 2 > bytes.size()) return makeError("jpeg: segment cut short");
        const std::size_t length = bigEndian16(bytes, position);
        // The length counts its own two bytes, so 0 and 1 cannot be valid.
        if (length < 2) return makeError("jpeg: invalid segment length");
        if (isStartOfFrame(marker)) {
            // Length, precision, height, width.
            if (length < 8 || position + 7 > bytes.size()) return makeError("jpeg: frame header cut short");
            std::uint32_t height = bigEndian16(bytes, position + 3);
            std::uint32_t width = bigEndian16(bytes, position + 5);
            return ImageHeader{ImageFormat::Jpeg, width, height};
        }
        // Moves from the length field to the end of the segment: position 4 with length 16 gives
        // 20. A jump past the end is caught by the size check at the top of the loop.
        position += length;
    }
}

}  // namespace

Result<ImageHeader> readImageHeader(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return readPngHeader(bytes);
    if (bytes.starts_with("\xFF\xD8")) return readJpegHeader(bytes);
    return makeError("image: not a png or jpeg picture");
}

Result<void> checkArtworkImage(std::string_view bytes) {
    auto header = readImageHeader(bytes);
    if (!header.ok()) return header.error();
    const auto [format, width, height] = header.value();
    if (width == 0 || height == 0) return makeError("image: empty dimension");
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass. 4000 x 4000
    // is exactly the limit and is accepted.
    if (std::uint64_t(width) * height > artworkMaxPixels) return makeError("image: too many pixels");
    return success();
}

}  // namespace orvina

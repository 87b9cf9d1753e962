#include "common/base/image_header.h"

#include <algorithm>
#include <string>

#include "common/base/exact_read.h"

namespace orvina {

namespace {

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

std::uint32_t bigEndian16(std::string_view bytes, std::size_t at) {
    return (std::uint32_t(std::uint8_t(bytes[at])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 1]));
}

std::uint32_t littleEndian16(std::string_view bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 8);
}

std::uint32_t littleEndian24(std::string_view bytes, std::size_t at) {
    return littleEndian16(bytes, at) | (std::uint32_t(std::uint8_t(bytes[at + 2])) << 16);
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
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xD9 || marker == 0xDA) return makeError("jpeg: no frame header before the image data");
        if (position + 2 > bytes.size()) return makeError("jpeg: segment cut short");
        const std::size_t length = bigEndian16(bytes, position);
        if (length < 2) return makeError("jpeg: invalid segment length");
        if (isStartOfFrame(marker)) {
            // Length, precision, height, width.
            if (length < 8 || position + 7 > bytes.size()) return makeError("jpeg: frame header cut short");
            std::uint32_t height = bigEndian16(bytes, position + 3);
            std::uint32_t width = bigEndian16(bytes, position + 5);
            return ImageHeader{ImageFormat::Jpeg, width, height};
        }
        position += length;
    }
}

// Skips a run of GIF data sub-blocks (a size byte, that many bytes, until a
// size of 0); the position after it, or npos when the bytes end first.
std::size_t skipGifSubBlocks(std::string_view bytes, std::size_t position) {
    while (position < bytes.size()) {
        std::size_t size = std::uint8_t(bytes[position]);
        ++position;
        if (size == 0) return position;
        position += size;
    }
    return std::string_view::npos;
}

// The logical screen, then every image descriptor: a frame may reach past
// the screen, and a decoder makes room for it.
Result<ImageHeader> readGifHeader(std::string_view bytes) {
    if (bytes.size() < 13) return makeError("gif: header cut short");
    std::uint32_t width = littleEndian16(bytes, 6);
    std::uint32_t height = littleEndian16(bytes, 8);
    const unsigned flags = std::uint8_t(bytes[10]);
    std::size_t position = 13;
    if (flags & 0x80) position += 3u << ((flags & 7) + 1);
    while (position < bytes.size()) {
        const unsigned block = std::uint8_t(bytes[position]);
        if (block == 0x3B) break;  // the trailer
        if (block == 0x21) {
            if (position + 2 > bytes.size()) break;
            position = skipGifSubBlocks(bytes, position + 2);
        } else if (block == 0x2C) {
            if (position + 10 > bytes.size()) return makeError("gif: image descriptor cut short");
            width = std::max(width, littleEndian16(bytes, position + 1) + littleEndian16(bytes, position + 5));
            height = std::max(height, littleEndian16(bytes, position + 3) + littleEndian16(bytes, position + 7));
            const unsigned local = std::uint8_t(bytes[position + 9]);
            position += 10;
            if (local & 0x80) position += 3u << ((local & 7) + 1);
            position = skipGifSubBlocks(bytes, position + 1);  // after the LZW code size
        } else {
            break;  // not a block of a picture: what was read stands, for a decoder to refuse
        }
        if (position == std::string_view::npos) break;  // cut short: what was read stands
    }
    return ImageHeader{ImageFormat::Gif, width, height};
}

// "RIFF", a size, "WEBP", then the first chunk: a lossy frame ("VP8 "), a
// lossless one ("VP8L") or the extended header with the canvas ("VP8X").
Result<ImageHeader> readWebpHeader(std::string_view bytes) {
    if (bytes.size() < 30) return makeError("webp: header cut short");
    std::string_view chunk = bytes.substr(12, 4);
    if (chunk == "VP8X") {
        return ImageHeader{ImageFormat::Webp, littleEndian24(bytes, 24) + 1, littleEndian24(bytes, 27) + 1};
    }
    if (chunk == "VP8L") {
        if (std::uint8_t(bytes[20]) != 0x2F) return makeError("webp: no lossless signature");
        std::uint32_t bits = littleEndian16(bytes, 21) | (littleEndian16(bytes, 23) << 16);
        return ImageHeader{ImageFormat::Webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (chunk == "VP8 ") {
        if (bytes.substr(23, 3) != std::string_view("\x9D\x01\x2A", 3)) return makeError("webp: no frame start code");
        return ImageHeader{ImageFormat::Webp, littleEndian16(bytes, 26) & 0x3FFF, littleEndian16(bytes, 28) & 0x3FFF};
    }
    return makeError("webp: unknown first chunk");
}

}  // namespace

Result<ImageHeader> readImageHeader(std::string_view bytes) {
    if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return readPngHeader(bytes);
    if (bytes.starts_with("\xFF\xD8")) return readJpegHeader(bytes);
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return readGifHeader(bytes);
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return readWebpHeader(bytes);
    return makeError("image: not a png, jpeg, gif or webp picture");
}

bool pictureFileWithinLimits(int fd) {
    // A header comes first; EXIF data before a JPEG's frame header can be
    // tens of kilobytes.
    constexpr std::size_t headerBytes = 1 << 20;
    auto header = readImageHeader(readAt(fd, 0, headerBytes));
    if (!header.ok()) return false;
    const std::uint64_t pixels = std::uint64_t(header.value().width) * header.value().height;
    return pixels > 0 && pixels <= maxPicturePixels;
}

}  // namespace orvina

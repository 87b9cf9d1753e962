/*
 * Builds the opening bytes of PNG, JPEG, GIF and WebP pictures with chosen dimensions. Each
 * builder appends its fields in file order, big-endian for PNG and JPEG and little-endian for GIF
 * and WebP, then fills up with zero bytes. The filling never shortens, so a requested size below
 * the header's own leaves the header whole.
 */
#include "tests/support/image_fixtures.h"

namespace orvina::testing {

namespace {

void putBig32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}
void putBig16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}
void putLittle16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}
std::string padded(std::string bytes, std::size_t totalSize) {
    if (bytes.size() < totalSize) bytes.append(totalSize - bytes.size(), '\0');
    return bytes;
}

}  // namespace

std::string pngHeader(std::uint32_t width, std::uint32_t height, std::size_t totalSize) {
    std::string bytes("\x89PNG\r\n\x1A\n", 8);
    // The chunk's data length: two 4-byte dimensions and the 5 bytes after them.
    putBig32(bytes, 13);
    bytes += "IHDR";
    putBig32(bytes, width);
    putBig32(bytes, height);
    bytes += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
    putBig32(bytes, 0);                                // CRC: not checked by a header probe
    return padded(std::move(bytes), totalSize);
}

std::string jpegHeader(std::uint16_t width, std::uint16_t height, std::size_t totalSize, unsigned char frameMarker) {
    std::string bytes("\xFF\xD8", 2);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    bytes += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    bytes += std::string("\xFF\xDB\x00\x05\x00\x01\x02", 7);  // a short DQT segment
    bytes += '\xFF';
    bytes += static_cast<char>(frameMarker);
    // The length counts itself: 2 bytes, 1 for precision, 4 for height and width, 4 for the single
    // component.
    putBig16(bytes, 11);
    bytes += '\x08';
    putBig16(bytes, height);
    putBig16(bytes, width);
    bytes += std::string("\x01\x01\x11\x00", 4);
    return padded(std::move(bytes), totalSize);
}

std::string gifHeader(std::uint16_t width, std::uint16_t height) {
    std::string bytes = "GIF89a";
    putLittle16(bytes, width);
    putLittle16(bytes, height);
    return padded(std::move(bytes), 64);
}

std::string webpHeader(std::uint16_t width, std::uint16_t height) {
    std::string bytes = "RIFF";
    // 0x40 is 64: the padded 72 bytes less the 8 of "RIFF" and this size.
    bytes += std::string("\x40\x00\x00\x00", 4);
    bytes += "WEBPVP8X";
    bytes += std::string("\x0A\x00\x00\x00\x00\x00\x00\x00", 8);
    // Stored as 24 bits, less one: a width of 300 becomes 299, written 2B 01 00.
    putLittle16(bytes, static_cast<std::uint16_t>(width - 1));
    bytes += '\0';
    putLittle16(bytes, static_cast<std::uint16_t>(height - 1));
    bytes += '\0';
    return padded(std::move(bytes), 72);
}

}  // namespace orvina::testing

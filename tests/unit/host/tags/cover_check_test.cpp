// Which pictures may be a song's cover, told from their bytes and header
// alone: the accepted types, 6 MiB, and the pixels every picture Orvina
// shows is held to (a 24,000 × 24,000 PNG is refused before anything decodes it).
#include <gtest/gtest.h>

#include "host/tags/cover_check.h"
#include "tests/support/image_fixtures.h"

namespace orvina {
namespace {

using namespace testing;
using namespace std::string_literals;

// A GIF canvas whose one frame (an image descriptor) reaches past it.
std::string gifWithFrame(std::uint16_t screenWidth, std::uint16_t screenHeight, std::uint16_t left, std::uint16_t width,
                         std::uint16_t height) {
    auto little = [](std::uint16_t value) { return std::string{char(value & 0xFF), char(value >> 8)}; };
    std::string bytes = "GIF89a" + little(screenWidth) + little(screenHeight) + "\x00\x00\x00"s;
    bytes += "\x21\xF9\x04\x00\x00\x00\x00\x00"s;  // a graphic control extension
    bytes += "\x2C"s + little(left) + little(0) + little(width) + little(height) + "\x00"s;
    bytes += "\x02\x02\x4C\x01\x00\x3B"s;  // LZW code size, one sub-block, the end, the trailer
    return bytes;
}

// A lossy ("VP8 ") and a lossless ("VP8L") WebP frame header.
std::string webpLossy(std::uint16_t width, std::uint16_t height) {
    std::string bytes = "RIFF\x30\x00\x00\x00WEBPVP8 \x20\x00\x00\x00"s + "\x10\x02\x00"s + "\x9D\x01\x2A"s;
    bytes += {char(width & 0xFF), char(width >> 8), char(height & 0xFF), char(height >> 8)};
    return bytes + std::string(16, '\0');
}
std::string webpLossless(std::uint32_t width, std::uint32_t height) {
    std::uint32_t bits = (width - 1) | ((height - 1) << 14);
    std::string bytes = "RIFF\x30\x00\x00\x00WEBPVP8L\x20\x00\x00\x00\x2F"s;
    for (int shift = 0; shift < 32; shift += 8) bytes += char((bits >> shift) & 0xFF);
    return bytes + std::string(16, '\0');
}

TEST(CoverCheck, TypesSizeAndPixelsFromTheHeaderAlone) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string type;     // when accepted
        std::string refusal;  // when refused
    } cases[] = {
        {"png 4000 × 4000", pngHeader(4000, 4000), "image/png", ""},
        {"png 24,000 × 24,000", pngHeader(24000, 24000), "", "24,000 × 24,000 pixels, more than 16,000,000"},
        {"png 1 × 16,000,001", pngHeader(1, 16000001), "", "1 × 16,000,001 pixels, more than 16,000,000"},
        {"png without pixels", pngHeader(0, 10), "", "the picture has no pixels"},
        {"png cut short", pngHeader(10, 10).substr(0, 20), "", "the picture's header cannot be read"},
        {"jpeg 640 × 480", jpegHeader(640, 480), "image/jpeg", ""},
        {"jpeg 4001 × 4000", jpegHeader(4001, 4000), "", "4,001 × 4,000 pixels, more than 16,000,000"},
        {"jpeg signature and nothing else", "\xFF\xD8\xFF"s + std::string(100, '\0'), "", "the picture's header cannot be read"},
        {"gif canvas", gifHeader(300, 300), "image/gif", ""},
        {"gif frame past its canvas", gifWithFrame(10, 10, 60000, 5000, 4000), "", "65,000 × 4,000 pixels, more than 16,000,000"},
        {"webp extended", webpHeader(2000, 2000), "image/webp", ""},
        {"webp lossy", webpLossy(800, 600), "image/webp", ""},
        {"webp lossless 16,384 × 16,384", webpLossless(16384, 16384), "", "16,384 × 16,384 pixels, more than 16,000,000"},
        {"bmp", "BM"s + std::string(60, '\0'), "", "not a JPEG, PNG, GIF or WebP picture"},
        {"text", "<svg/>", "", "not a JPEG, PNG, GIF or WebP picture"},
        {"over 6 MiB", pngHeader(10, 10, coverByteLimit + 1), "", "the picture is larger than 6 MiB"},
        {"exactly 6 MiB", pngHeader(10, 10, coverByteLimit), "image/png", ""},
        {"nothing", "", "", ""},
    };
    for (const auto& c : cases) {
        CoverVerdict verdict = checkCover(c.bytes);
        EXPECT_EQ(verdict.type, c.type) << c.name;
        EXPECT_EQ(verdict.refusal, c.refusal) << c.name;
    }
}

}  // namespace
}  // namespace orvina

#include "host/tags/image_sniff.h"

#include <array>
#include <cstddef>

namespace orvina {
namespace {

// One row of the image type pattern table: the input matches when, for every
// byte of the pattern, (input & mask) == pattern. Images have no leading bytes
// to ignore, so matching always starts at the first byte.
struct ImagePattern {
    std::string_view pattern;
    std::string_view mask;
    std::string_view type;
};

using namespace std::string_view_literals;

constexpr std::array<ImagePattern, 8> imagePatterns = {{
    {"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"sv},  // Windows icon
    {"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, "image/x-icon"sv},  // Windows cursor
    {"BM"sv, "\xFF\xFF"sv, "image/bmp"sv},
    {"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"sv},
    {"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/gif"sv},
    // "RIFF", four bytes of chunk size that do not matter, then "WEBPVP".
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/png"sv},
    {"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, "image/jpeg"sv},
}};

bool matches(std::string_view input, const ImagePattern& row) {
    if (input.size() < row.pattern.size()) return false;
    for (std::size_t i = 0; i < row.pattern.size(); ++i) {
        auto masked = static_cast<unsigned char>(input[i]) & static_cast<unsigned char>(row.mask[i]);
        if (masked != static_cast<unsigned char>(row.pattern[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view sniffImageType(std::string_view bytes) {
    for (const auto& row : imagePatterns)
        if (matches(bytes, row)) return row.type;
    return {};
}

}  // namespace orvina

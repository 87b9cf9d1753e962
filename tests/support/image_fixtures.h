// Small picture headers for the artwork suites. Only the header is real: the
// rest is filler up to the requested size, since nothing past the header is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvina::testing {

std::string pngHeader(std::uint32_t width, std::uint32_t height, std::size_t totalSize = 0);
// A JPEG with an APP0 segment and a DQT segment before the frame header `frameMarker`.
std::string jpegHeader(std::uint16_t width, std::uint16_t height, std::size_t totalSize = 0,
                       unsigned char frameMarker = 0xC0);
std::string gifHeader(std::uint16_t width, std::uint16_t height);
std::string webpHeader(std::uint16_t width, std::uint16_t height);

}  // namespace orvina::testing

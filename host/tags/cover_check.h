// Whether a picture may be a song's cover, embedded in its tags or found in
// its folder: of an accepted type by its own bytes, at most 6 MiB, and,
// from its header alone, within the pixels every picture Orvina shows is
// held to (the online artwork's cap). A larger picture is refused here,
// before anything decodes it: a 24,000 × 24,000 PNG of 1.7 MB would take
// gigabytes once decoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvina {

inline constexpr std::size_t coverByteLimit = 6'291'456;  // 6 MiB

struct CoverVerdict {
    std::string type;     // "image/jpeg", "image/png", "image/gif" or "image/webp" when accepted
    std::string refusal;  // why not, when refused ("24,000 × 24,000 pixels, more than 16,000,000")
};

// Both empty for no picture at all.
CoverVerdict checkCover(std::string_view bytes);

}  // namespace orvina

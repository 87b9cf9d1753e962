/*
 * Looks up an extension's media type in a small constant table; the returned view points at a
 * string literal, so callers may keep it.
 */
#include "host/library/media_types.h"

#include <array>
#include <utility>

namespace orvina {

std::string_view mediaTypeForExtension(std::string_view extension) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> table = {{
        {".mp3", "audio/mpeg"},
        {".mp4", "audio/mp4"},
        {".m4a", "audio/mp4"},
        {".aac", "audio/aac"},
        {".wav", "audio/wav"},
        {".flac", "audio/flac"},
        {".ogg", "audio/ogg"},
    }};
    // Exact match, dot included: "mp3" and ".MP3" both fall through to the empty view.
    for (const auto& [key, type] : table)
        if (key == extension) return type;
    return {};
}

}  // namespace orvina

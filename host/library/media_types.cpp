#include "host/library/media_types.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvina {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 7> table = {{
        {".mp3", "audio/mpeg"},
        {".mp4", "audio/mp4"},
        {".m4a", "audio/mp4"},
        {".aac", "audio/aac"},
        {".wav", "audio/wav"},
        {".flac", "audio/flac"},
        {".ogg", "audio/ogg"},
}};

}  // namespace

std::string_view mediaTypeForExtension(std::string_view extension) {
    for (const auto& [key, type] : table)
        if (key == extension) return type;
    return {};
}

std::vector<std::string> libraryMediaTypes() {
    std::vector<std::string> types;
    for (const auto& [key, type] : table)
        if (std::find(types.begin(), types.end(), type) == types.end()) types.emplace_back(type);
    return types;
}

}  // namespace orvina

#include "host/library/media_types.h"

#include <algorithm>

namespace orvina {
namespace {

// The types the desktop's shared MIME database gives where the IANA has none
// (AIFF, WavPack, Monkey's Audio, Matroska, DSF). What the web engine does
// with a stream does not depend on it: it looks at the bytes.
constexpr std::pair<std::string_view, std::string_view> table[] = {
    {".mp3", "audio/mpeg"},
    {".mp4", "audio/mp4"},
    {".m4a", "audio/mp4"},
    {".aac", "audio/aac"},
    {".wav", "audio/wav"},
    {".flac", "audio/flac"},
    {".ogg", "audio/ogg"},
    {".opus", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".spx", "audio/ogg"},
    {".aif", "audio/x-aiff"},
    {".aiff", "audio/x-aiff"},
    {".wv", "audio/x-wavpack"},
    {".ape", "audio/x-ape"},
    {".mka", "audio/x-matroska"},
    {".m4b", "audio/mp4"},
    {".dsf", "audio/x-dsf"},
};

}  // namespace

std::string_view mediaTypeForExtension(std::string_view extension) {
    for (const auto& [key, type] : table)
        if (key == extension) return type;
    return {};
}

std::span<const std::pair<std::string_view, std::string_view>> mediaTypeTable() { return table; }

std::vector<std::string> libraryMediaTypes() {
    std::vector<std::string> types;
    for (const auto& [key, type] : table)
        if (std::find(types.begin(), types.end(), type) == types.end()) types.emplace_back(type);
    return types;
}

}  // namespace orvina

// The media-type table: its first seven rows as they always were, then the
// formats GStreamer plays beside them; nothing outside it has a type.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/library/media_types.h"

namespace orvina {
namespace {

TEST(MediaTypes, TheFirstSevenRowsAsTheyWereThenTheFormatsAddedBeside) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {".mp3", "audio/mpeg"}, {".mp4", "audio/mp4"}, {".m4a", "audio/mp4"}, {".aac", "audio/aac"},
        {".wav", "audio/wav"}, {".flac", "audio/flac"}, {".ogg", "audio/ogg"},
        {".opus", "audio/ogg"}, {".oga", "audio/ogg"}, {".spx", "audio/ogg"}, {".aif", "audio/x-aiff"},
        {".aiff", "audio/x-aiff"}, {".wv", "audio/x-wavpack"}, {".ape", "audio/x-ape"}, {".mka", "audio/x-matroska"},
        {".m4b", "audio/mp4"}, {".dsf", "audio/x-dsf"},
    };
    std::vector<std::pair<std::string, std::string>> table;
    for (const auto& [extension, type] : mediaTypeTable()) table.emplace_back(extension, type);
    EXPECT_EQ(table, expected);
    for (const auto& [extension, type] : expected) EXPECT_EQ(mediaTypeForExtension(extension), type);
    for (const char* outside : {".MP3", ".txt", ".m3u", ".cue", "mp3", "", ".webm"})
        EXPECT_EQ(mediaTypeForExtension(outside), "") << outside;
}

}  // namespace
}  // namespace orvina

/*
 * Reads a file's tags and makes them fit for a track: texts are trimmed, and the picture is kept
 * only within the size limit and when its own bytes show an accepted type. A refused picture costs
 * the cover alone; failed reading gives nullopt.
 */
#include "host/import/track_tags.h"

#include "host/import/image_sniff.h"
#include "host/import/import_names.h"
#include "host/tags/tag_reader.h"

namespace orvina {
namespace {

constexpr std::size_t maxCoverBytes = 6'291'456;  // 6 MiB

bool isAcceptedCoverType(std::string_view type) {
    return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

}  // namespace

std::optional<TrackTags> readTrackTags(int fd) {
    auto tags = readTags(fd, maxCoverBytes, TagRead::song);
    if (!tags.ok()) return std::nullopt;
    TrackTags result;
    result.title = trimSpace(tags.value().title);
    result.artist = trimSpace(tags.value().artist);
    result.album = trimSpace(tags.value().album);
    result.song = std::move(tags.value().song);
    std::string& picture = tags.value().picture;
    std::string_view type = sniffImageType(picture);
    // Type and bytes are set together or not at all, so a caller can test coverType alone.
    if (!picture.empty() && picture.size() <= maxCoverBytes && isAcceptedCoverType(type)) {
        result.coverType = std::string(type);
        result.cover = std::move(picture);
    }
    return result;
}

}  // namespace orvina

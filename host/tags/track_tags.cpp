#include "host/tags/track_tags.h"

#include "host/tags/image_sniff.h"
#include "common/base/text.h"
#include "host/tags/tag_reader.h"

namespace orvina {
namespace {

constexpr std::size_t maxCoverBytes = trackCoverLimit;

bool isAcceptedCoverType(std::string_view type) {
    return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/webp";
}

}  // namespace

std::optional<TrackTags> readTrackTags(int fd) {
    auto tags = readTags(fd, maxCoverBytes, TagRead::song);
    if (!tags.ok()) return std::nullopt;
    return trackTagsOf(std::move(tags.value()));
}

TrackTags trackTagsOf(TagInfo tags) {
    TrackTags result;
    result.title = trimSpace(tags.title);
    result.artist = trimSpace(tags.artist);
    result.album = trimSpace(tags.album);
    result.song = std::move(tags.song);
    std::string& picture = tags.picture;
    std::string_view type = sniffImageType(picture);
    if (!picture.empty() && picture.size() <= maxCoverBytes && isAcceptedCoverType(type)) {
        result.coverType = std::string(type);
        result.cover = std::move(picture);
    }
    return result;
}

}  // namespace orvina

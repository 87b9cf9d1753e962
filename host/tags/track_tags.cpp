/*
 * Reads a file's tags through readTags and turns them into TrackTags with trimmed texts and a
 * checked cover.
 */
#include "host/tags/track_tags.h"

#include "common/base/text.h"
#include "host/tags/tag_reader.h"
#include "host/tags/tag_worker.h"

namespace orvina {

std::optional<TrackTags> readTrackTags(int fd) {
    auto tags = readTags(fd, trackCoverLimit, TagRead::song);
    if (!tags.ok()) return std::nullopt;
    return trackTagsOf(std::move(tags.value()));
}

TrackTagRead readTrackTagsRetrying(int fd) {
    auto tags = readTags(fd, trackCoverLimit, TagRead::song);
    // Only a failure of the reader earns the second try; its result replaces the first and decides
    // the outcome below.
    if (!tags.ok() && isTagReaderFailure(tags.error())) tags = readTags(fd, trackCoverLimit, TagRead::song);
    if (tags.ok()) return {TagReadOutcome::read, trackTagsOf(std::move(tags.value()))};
    return {isTagReaderFailure(tags.error()) ? TagReadOutcome::readerFailed : TagReadOutcome::nothing, {}};
}

TrackTags trackTagsOf(TagInfo tags) {
    TrackTags result;
    result.title = trimSpace(tags.title);
    result.artist = trimSpace(tags.artist);
    result.album = trimSpace(tags.album);
    result.song = std::move(tags.song);
    result.container = std::move(tags.container);
    // The verdict is taken while the picture is still in `tags`, as the move below empties it.
    // Type and bytes are set together, so a refused picture leaves both empty.
    CoverVerdict verdict = checkCover(tags.picture);
    if (!verdict.type.empty()) {
        result.coverType = std::move(verdict.type);
        result.cover = std::move(tags.picture);
    }
    result.coverRefusal = std::move(verdict.refusal);
    return result;
}

}  // namespace orvina

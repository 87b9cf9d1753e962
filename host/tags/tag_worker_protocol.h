// The messages between the import and its tag-reading helper. Each message is
// one frame: a 4-byte little-endian length, then named fields, each a 2-byte
// name length, the name, a 4-byte value length and the value. A reader skips
// names it does not know, so a field can be added on one side before the
// other side uses it. A request travels with the file's descriptor attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/base/result.h"
#include "host/tags/tag_reader.h"

namespace orvina::tagworker {

using Fields = std::vector<std::pair<std::string, std::string>>;

// The largest frame either side accepts: a cover at the import's limit and
// the texts beside it fit many times over.
inline constexpr std::uint32_t maxFrameBytes = 32u << 20;

// The frame for `fields`, length prefix included.
std::string encodeFrame(const Fields& fields);
// The length a frame's 4-byte prefix announces, or an error past the limit.
Result<std::uint32_t> frameLength(std::string_view prefix);
// The fields of a frame's body (the bytes after the prefix).
Result<Fields> decodeFrameBody(std::string_view body);

// A request: read the tags of the attached file (and with TagRead::song the
// audio of an untagged one).
Fields tagRequest(std::size_t maxPictureBytes, TagRead what = TagRead::tagsOnly);
TagRead readKindOf(const Fields& request);
Result<std::size_t> maxPictureBytesOf(const Fields& request);

// A reply: the parser's result, the tags or the error text.
Fields tagReply(const Result<TagInfo>& tags);
Result<TagInfo> tagsOf(const Fields& reply);

}  // namespace orvina::tagworker

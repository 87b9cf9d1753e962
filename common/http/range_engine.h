// Serving one stored file over HTTP with the semantics of RFC 9110 for a
// resource of known length and modification time and no entity tag: byte
// ranges (single and multipart), the conditional headers, HEAD. It knows no
// transport; the Response it gives streams the file with pread in pieces.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "common/base/file_util.h"
#include "common/http/http_message.h"

namespace orvina::http {

struct ByteRange {
    std::int64_t first = 0;
    std::int64_t length = 0;

    bool operator==(const ByteRange&) const = default;
};

// How a Range header applies to a resource of a given size.
struct RangeRequest {
    enum class Kind {
        whole,          // no usable Range: absent, invalid syntax, another unit, or too many pieces
        unsatisfiable,  // valid, but no range overlaps the content
        partial,        // `ranges` holds one or more ranges, sorted and coalesced
    };
    Kind kind = Kind::whole;
    std::vector<ByteRange> ranges;
};

// Above this many ranges in one request the whole
// content is served: answering thousands of tiny parts costs far more than
// the content itself.
inline constexpr std::size_t maximumRanges = 16;
// Ranges closer than this are merged into one part; a part's own headers cost about as much.
inline constexpr std::int64_t coalescingGap = 80;

RangeRequest interpretRange(std::string_view header, std::int64_t size);

// The answer to `request` for an open file. `headers` are sent as given
// (Content-Type and the like) with the range headers added; a multipart
// answer moves Content-Type into its parts. For HEAD the body is null while
// contentLength still gives the length a GET would send. The file is closed
// when the Response's body is destroyed (at once when there is none).
// `modifiedSeconds` of 0 or less means the modification time is unknown.
Response serveFileContent(const Request& request, Headers headers, FileDescriptor file, std::int64_t size,
                          std::int64_t modifiedSeconds);

}  // namespace orvina::http

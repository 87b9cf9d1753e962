/*
 * Answers a request for one open file in three steps: the conditional headers are judged against
 * the modification time, the Range header is turned into sorted byte ranges, and the result is
 * laid out as a list of segments. Each segment is either literal text, such as the lines between
 * multipart parts, or a stretch of the file. FileRangesBody then owns the descriptor and the
 * segments and copies them out in order as the transport asks for bytes. The announced content
 * length is summed from the same pieces, so layout and length must change together.
 */
#include "common/http/range_engine.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include <openssl/rand.h>

#include "common/http/http_date.h"

namespace orvina::http {

namespace {

constexpr std::int64_t noLimit = std::numeric_limits<std::int64_t>::max();

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Setting bit 0x20 folds ASCII capitals onto small letters. This is exact only when one side
// consists of letters, as with "bytes"; among other characters it would equate pairs such as '@'
// and '`'.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// 1*DIGIT; values past the largest integer saturate, which is still "past the end".
std::optional<std::int64_t> digits(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // The test is made before multiplying, so the product cannot overflow. With
        // 922337203685477580 read so far, a further 7 gives exactly the maximum, while an 8
        // saturates. A saturated value stays saturated whatever digits follow.
        value = value > (noLimit - digit) / 10 ? noLimit : value * 10 + digit;
    }
    return value;
}

// One piece of the file or a fixed text, in the order the body gives them.
struct Segment {
    std::string text;
    std::int64_t offset = 0;
    std::int64_t length = 0;  // file bytes; 0 for a text segment
};

// Keeps its place between calls in current_, the segment being sent, and done_, the bytes of it
// already delivered. pread is given an explicit offset, so the descriptor's own file position
// plays no part.
class FileRangesBody final : public BodySource {
public:
    FileRangesBody(FileDescriptor file, std::vector<Segment> segments)
        : file_(std::move(file)), segments_(std::move(segments)) {}

    // Fills the buffer as far as it can, crossing from one segment into the next within a single
    // call. For a capacity above 0, a result of 0 means that everything was sent and -1 that the
    // file could not supply its bytes.
    std::int64_t read(char* buffer, std::size_t capacity) override {
        std::size_t filled = 0;
        while (filled < capacity && current_ < segments_.size()) {
            const Segment& segment = segments_[current_];
            std::size_t room = capacity - filled;
            if (segment.length == 0) {
                std::size_t count = std::min(room, segment.text.size() - static_cast<std::size_t>(done_));
                std::copy_n(segment.text.data() + done_, count, buffer + filled);
                filled += count;
                done_ += static_cast<std::int64_t>(count);
                if (done_ == static_cast<std::int64_t>(segment.text.size())) advance();
                continue;
            }
            std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(room, segment.length - done_));
            ssize_t count = ::pread(file_.get(), buffer + filled, wanted, segment.offset + done_);
            // An interrupted call has moved nothing, so the loop simply asks again for the same
            // bytes.
            if (count < 0 && errno == EINTR) continue;
            // A file that shrank under the response cannot fill the promised
            // length; the transport must end the connection rather than pad it.
            if (count <= 0) return filled > 0 ? static_cast<std::int64_t>(filled) : -1;
            filled += static_cast<std::size_t>(count);
            done_ += count;
            if (done_ == segment.length) advance();
        }
        return static_cast<std::int64_t>(filled);
    }

private:
    // Both fields change together: a done_ left over from the finished segment would make the next
    // one start in its middle.
    void advance() {
        ++current_;
        done_ = 0;
    }

    FileDescriptor file_;
    std::vector<Segment> segments_;
    std::size_t current_ = 0;
    std::int64_t done_ = 0;
};

// Gives 30 hexadecimal digits from 15 random bytes, so that a match with a line inside the file is
// extremely unlikely. The standard library's random device fills in when OpenSSL cannot deliver.
std::string randomBoundary() {
    unsigned char bytes[15];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    static const char hex[] = "0123456789abcdef";
    std::string boundary;
    for (unsigned char byte : bytes) {
        boundary += hex[byte >> 4];
        boundary += hex[byte & 15];
    }
    return boundary;
}

// The last position is inclusive, hence the minus one: first 0 and length 500 of a 1000-byte file
// give "bytes 0-499/1000". The length must be at least 1.
std::string contentRange(const ByteRange& range, std::int64_t size) {
    return "bytes " + std::to_string(range.first) + "-" + std::to_string(range.first + range.length - 1) + "/" +
           std::to_string(size);
}

// The entity-tag forms; we have no entity tag, so any of them fails to match.
bool isEntityTagList(std::string_view value) {
    value = trim(value);
    return !value.empty() && (value.front() == '"' || value.substr(0, 2) == "W/");
}

enum class Precondition { proceed, notModified, failed };

// RFC 9110 section 13.2.2, for a resource without entity tag.
Precondition evaluatePreconditions(const Request& request, std::int64_t modified) {
    bool knownTime = modified > 0;
    bool readMethod = request.method == "GET" || request.method == "HEAD";
    if (const std::string* ifMatch = request.headers.get("If-Match")) {
        // Without an entity tag, a listed tag cannot match; only "*", which asks merely that the
        // file exists, passes.
        if (trim(*ifMatch) != "*") return Precondition::failed;
    } else if (const std::string* ifUnmodified = request.headers.get("If-Unmodified-Since"); ifUnmodified && knownTime) {
        auto date = parseHttpDate(trim(*ifUnmodified));
        if (date && modified > *date) return Precondition::failed;
    }
    if (const std::string* ifNoneMatch = request.headers.get("If-None-Match")) {
        // "*" asks that nothing exists here, yet the file does: a reader is told that its copy
        // will do, and other methods are refused.
        if (trim(*ifNoneMatch) == "*") return readMethod ? Precondition::notModified : Precondition::failed;
    } else if (const std::string* ifModified = request.headers.get("If-Modified-Since");
               ifModified && knownTime && readMethod) {
        auto date = parseHttpDate(trim(*ifModified));
        // Equal times count as unmodified, because clients send back the Last-Modified value they
        // were given.
        if (date && modified <= *date) return Precondition::notModified;
    }
    return Precondition::proceed;
}

// A range request is honoured only while If-Range, when sent, names the current version.
bool rangeStillApplies(const Request& request, std::int64_t modified) {
    const std::string* ifRange = request.headers.get("If-Range");
    if (!ifRange) return true;
    if (isEntityTagList(*ifRange) || modified <= 0) return false;
    auto date = parseHttpDate(trim(*ifRange));
    // The date must be equal, not just later: the client will join the new bytes to those it
    // holds, so they must come from the same version. An unreadable date leads to the whole file.
    return date && *date == modified;
}

Response emptyResponse(int status, Headers headers) {
    Response response;
    response.status = status;
    response.headers = std::move(headers);
    return response;
}

}  // namespace

// For a size of 1000, "bytes=0-99,150-199,-100" is first read as {0,100}, {150,50} and {900,100}.
// The first two lie 50 bytes apart and merge into {0,200}; the last stays separate. One malformed
// piece discards the entire header, whereas a well-formed piece outside the file is merely left
// out.
RangeRequest interpretRange(std::string_view header, std::int64_t size) {
    RangeRequest whole;
    header = trim(header);
    auto equals = header.find('=');
    if (equals == std::string_view::npos || !sameLetters(header.substr(0, equals), "bytes")) return whole;

    std::vector<ByteRange> ranges;
    std::size_t pieces = 0;
    std::string_view rest = header.substr(equals + 1);
    while (true) {
        auto comma = rest.find(',');
        std::string_view piece = trim(rest.substr(0, comma));
        // Empty list elements are allowed and mean nothing.
        if (!piece.empty()) {
            // Counted before the piece is parsed, so pieces that lie past the end use up the
            // allowance too. The seventeenth non-empty piece ends the parse.
            if (++pieces > maximumRanges) return whole;
            auto dash = piece.find('-');
            if (dash == std::string_view::npos) return whole;
            std::string_view firstText = piece.substr(0, dash), lastText = piece.substr(dash + 1);
            // No first position means a suffix: "-100" asks for the last 100 bytes, and a suffix
            // longer than the file gives all of it. "-0" is valid but selects nothing, so on its
            // own it ends as unsatisfiable.
            if (firstText.empty()) {
                auto suffix = digits(lastText);
                if (!suffix) return whole;
                if (*suffix > 0 && size > 0) {
                    std::int64_t length = std::min(*suffix, size);
                    ranges.push_back({size - length, length});
                }
            } else {
                auto first = digits(firstText);
                if (!first) return whole;
                // An open end such as "500-" stands as the largest integer until it is cut to the
                // last byte below; for a size of 1000 that gives 999 - 500 + 1 = 500 bytes.
                std::int64_t last = noLimit;
                if (!lastText.empty()) {
                    auto parsed = digits(lastText);
                    // An end before the start, as in "5-3", is a syntax error rather than an empty
                    // range, so the header is ignored.
                    if (!parsed || *parsed < *first) return whole;
                    last = *parsed;
                }
                if (*first < size) ranges.push_back({*first, std::min(last, size - 1) - *first + 1});
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // A header with only empty elements, such as "bytes=,", names no range and is treated as
    // absent.
    if (pieces == 0) return whole;
    if (ranges.empty()) return RangeRequest{RangeRequest::Kind::unsatisfiable, {}};

    // Overlapping and nearly touching ranges become one, in ascending order,
    // so that no byte is sent twice and no request multiplies the file.
    std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> merged;
    for (const ByteRange& range : ranges) {
        if (!merged.empty()) {
            ByteRange& previous = merged.back();
            std::int64_t previousEnd = previous.first + previous.length;
            if (range.first <= previousEnd + coalescingGap) {
                // The larger end is kept because a later range may lie wholly inside the earlier
                // one: {0,500} followed by {100,50} must stay 500 bytes long.
                previous.length = std::max(previousEnd, range.first + range.length) - previous.first;
                continue;
            }
        }
        merged.push_back(range);
    }
    return RangeRequest{RangeRequest::Kind::partial, std::move(merged)};
}

Response serveFileContent(const Request& request, Headers headers, FileDescriptor file, std::int64_t size,
                          std::int64_t modifiedSeconds) {
    headers.set("Accept-Ranges", "bytes");
    if (modifiedSeconds > 0) headers.set("Last-Modified", formatHttpDate(modifiedSeconds));
    const bool head = request.method == "HEAD";

    // The preconditions come before the Range header is read, so a 304 or 412 wins over any range,
    // valid or not.
    switch (evaluatePreconditions(request, modifiedSeconds)) {
        case Precondition::notModified:
            // A 304 describes the stored version; it has no content of its own.
            headers.remove("Content-Type");
            return emptyResponse(304, std::move(headers));
        case Precondition::failed:
            headers.remove("Content-Type");
            return emptyResponse(412, std::move(headers));
        case Precondition::proceed: break;
    }

    RangeRequest range;
    const std::string* rangeHeader = request.headers.get("Range");
    if (rangeHeader && rangeStillApplies(request, modifiedSeconds)) range = interpretRange(*rangeHeader, size);
    // Some clients send a range with every request; an empty file is then sent whole rather than refused.
    if (range.kind == RangeRequest::Kind::unsatisfiable && size == 0) range.kind = RangeRequest::Kind::whole;

    Response response;
    std::vector<Segment> segments;
    switch (range.kind) {
        case RangeRequest::Kind::unsatisfiable:
            headers.remove("Content-Type");
            headers.set("Content-Range", "bytes */" + std::to_string(size));
            return emptyResponse(416, std::move(headers));
        case RangeRequest::Kind::whole:
            response.status = 200;
            // For an empty file this segment has length 0 and is dropped further down, leaving a
            // 200 without a body.
            segments.push_back({"", 0, size});
            response.contentLength = size;
            break;
        case RangeRequest::Kind::partial:
            response.status = 206;
            // The count is taken after merging, so a request for several neighbouring ranges can
            // also get this plain form, without boundary or part headers.
            if (range.ranges.size() == 1) {
                const ByteRange& only = range.ranges.front();
                headers.set("Content-Range", contentRange(only, size));
                segments.push_back({"", only.first, only.length});
                response.contentLength = only.length;
                break;
            }
            {
                std::string boundary = randomBoundary();
                const std::string* mediaType = headers.get("Content-Type");
                // Copied now, since the Content-Type header is replaced by the multipart type once
                // the parts are laid out.
                std::string partType = mediaType ? *mediaType : "";
                for (std::size_t index = 0; index < range.ranges.size(); ++index) {
                    const ByteRange& part = range.ranges[index];
                    // The line break before a delimiter belongs to the delimiter, not to the
                    // preceding part's data; the first delimiter opens the body and needs none.
                    std::string preamble = index == 0 ? "" : "\r\n";
                    preamble += "--" + boundary + "\r\n";
                    if (!partType.empty()) preamble += "Content-Type: " + partType + "\r\n";
                    preamble += "Content-Range: " + contentRange(part, size) + "\r\n\r\n";
                    // Must run before the preamble is moved into its segment, after which its size
                    // is no longer reliable.
                    response.contentLength += static_cast<std::int64_t>(preamble.size()) + part.length;
                    segments.push_back({std::move(preamble), 0, 0});
                    segments.push_back({"", part.first, part.length});
                }
                std::string closing = "\r\n--" + boundary + "--\r\n";
                response.contentLength += static_cast<std::int64_t>(closing.size());
                segments.push_back({std::move(closing), 0, 0});
                headers.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
            }
            break;
    }
    // Moved only here because the branches above still read and change the headers.
    response.headers = std::move(headers);
    // An empty file segment would read as a shrunk file; drop it.
    std::erase_if(segments, [](const Segment& s) { return s.length == 0 && s.text.empty(); });
    if (!head && response.contentLength > 0)
        response.body = std::make_unique<FileRangesBody>(std::move(file), std::move(segments));
    return response;
}

}  // namespace orvina::http

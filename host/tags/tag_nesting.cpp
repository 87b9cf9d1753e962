#include "host/tags/tag_nesting.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "common/base/exact_read.h"

namespace orvina {
namespace {

// Bounds on the checks' own work; past them the file is left to the parser
// and its read budget, since only depth is dangerous.
constexpr std::size_t maxAtomsVisited = 200'000;
constexpr std::size_t maxChunksVisited = 10'000;
constexpr std::uint32_t maxId3v2TagBytes = 64u << 20;

Error nestedTooDeeply() { return makeError("tags nested too deeply"); }

std::uint8_t byteAt(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

std::uint64_t bigEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | byteAt(bytes, at + i);
    return value;
}

std::uint32_t littleEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | byteAt(bytes, at + static_cast<std::size_t>(i));
    return value;
}

std::uint32_t syncSafe(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 7) | (byteAt(bytes, at + i) & 0x7f);
    return value;
}

bool isMp4Container(std::string_view name) {
    // The atoms whose children the tag library reads.
    static constexpr std::string_view containers[] = {"moov", "udta", "mdia", "meta", "ilst", "stbl",
                                                      "minf", "moof", "traf", "trak", "stsd"};
    for (auto container : containers)
        if (name == container) return true;
    return false;
}

// ID3v2 unsynchronisation: every 0xFF 0x00 pair stands for 0xFF.
std::string resynchronise(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        out += data[i];
        if (byteAt(data, i) == 0xff && i + 1 < data.size() && data[i + 1] == '\0') ++i;
    }
    return out;
}

// Where the embedded frames of a CHAP or CTOC frame's data begin, or npos.
std::size_t embeddedFramesStart(std::string_view id, std::string_view data) {
    std::size_t at = data.find('\0');
    if (at == std::string_view::npos) return std::string_view::npos;
    ++at;  // past the element id
    if (id == "CHAP") return at + 16 <= data.size() ? at + 16 : std::string_view::npos;
    if (at + 2 > data.size()) return std::string_view::npos;
    std::size_t entries = byteAt(data, at + 1);
    at += 2;
    for (std::size_t entry = 0; entry < entries; ++entry) {
        std::size_t end = data.find('\0', at);
        if (end == std::string_view::npos) return std::string_view::npos;
        at = end + 1;
    }
    return at;
}

}  // namespace

Result<void> checkMp4Nesting(int fd, std::uint64_t fileLength) {
    // The ends of the open containers, innermost last. As in the parser, a
    // container's children are read while the position is before its end,
    // and the position is not moved back to that end afterwards.
    std::vector<std::uint64_t> ends;
    std::uint64_t position = 0;
    for (std::size_t visited = 0; visited < maxAtomsVisited; ++visited) {
        std::uint64_t end = ends.empty() ? fileLength : ends.back();
        if (position >= end) {
            if (ends.empty()) return success();
            ends.pop_back();
            continue;
        }
        std::string header = readAt(fd, position, 16);
        if (header.size() < 8) return success();
        std::uint64_t length = bigEndian(header, 0, 4);
        std::uint64_t headerSize = 8;
        if (length == 0) {
            length = fileLength - position;
        } else if (length == 1) {
            if (header.size() < 16) return success();
            length = bigEndian(header, 8, 8);
            headerSize = 16;
        }
        // The parser gives up on the whole file here.
        if (length < 8 || length > fileLength) return success();
        std::string_view name(header.data() + 4, 4);
        if (!isMp4Container(name)) {
            position += length;
            continue;
        }
        if (ends.size() + 1 > maxMp4ContainerDepth) return nestedTooDeeply();
        ends.push_back(position + length);
        position += headerSize + (name == "meta" ? 4 : name == "stsd" ? 8 : 0);
    }
    return success();
}

Result<void> checkId3v2Nesting(int fd, std::uint64_t offset, std::uint64_t fileLength) {
    std::string header = readAt(fd, offset, 10);
    if (header.size() < 10 || header.compare(0, 3, "ID3") != 0) return success();
    unsigned version = byteAt(header, 3);
    // ID3v2.2 has no chapter frames.
    if (version != 3 && version != 4) return success();
    std::uint8_t flags = byteAt(header, 5);
    std::uint32_t size = syncSafe(header, 6);
    if (size == 0 || size > maxId3v2TagBytes) return success();
    std::string tag = readAt(fd, offset + 10, size);
    if (version == 3 && (flags & 0x80)) tag = resynchronise(tag);
    std::size_t start = 0;
    if (flags & 0x40) {
        // The extended header: its size excludes itself in v2.3, includes itself in v2.4.
        if (tag.size() < 4) return success();
        start = version == 3 ? 4 + bigEndian(tag, 0, 4) : syncSafe(tag, 0);
    }

    // Ranges of frames still to walk; an embedded frame list is a range one level deeper.
    struct Range {
        std::string data;
        std::size_t position;
        std::size_t depth;
    };
    std::vector<Range> ranges;
    ranges.push_back({std::move(tag), start, 0});
    std::size_t framesVisited = 0;
    while (!ranges.empty()) {
        Range& range = ranges.back();
        const std::string& data = range.data;
        if (range.position + 10 > data.size() || data[range.position] == '\0' ||
            ++framesVisited > maxAtomsVisited) {
            ranges.pop_back();
            continue;
        }
        std::string_view frame(data.data() + range.position, data.size() - range.position);
        std::string_view id = frame.substr(0, 4);
        std::uint64_t frameSize = version == 4 ? syncSafe(frame, 4) : bigEndian(frame, 4, 4);
        std::uint8_t format = byteAt(frame, 9);
        if (frameSize > frame.size() - 10) {
            ranges.pop_back();
            continue;
        }
        std::string_view body = frame.substr(10, frameSize);
        range.position += 10 + frameSize;
        if (id != "CHAP" && id != "CTOC") continue;
        std::size_t depth = range.depth + 1;
        if (depth > maxId3v2FrameDepth) return nestedTooDeeply();
        // Compressed or encrypted chapter frames hide their contents from
        // this walk; no tagger writes them.
        bool hidden = version == 4 ? (format & 0x0c) != 0 : (format & 0xc0) != 0;
        if (hidden) return nestedTooDeeply();
        std::string content;
        if (version == 4 && (format & 0x01)) {
            if (body.size() < 4) continue;
            body.remove_prefix(4);  // the data length indicator
        }
        content = version == 4 && (format & 0x02) ? resynchronise(body) : std::string(body);
        std::size_t embedded = embeddedFramesStart(id, content);
        if (embedded == std::string::npos || embedded >= content.size()) continue;
        ranges.push_back({std::move(content), embedded, depth});  // `range` is not used after this
    }
    return success();
}

Result<void> checkWavNesting(int fd, std::uint64_t fileLength) {
    std::uint64_t position = 12;  // past "RIFF", the size and "WAVE"
    for (std::size_t visited = 0; visited < maxChunksVisited && position + 8 <= fileLength; ++visited) {
        std::string header = readAt(fd, position, 8);
        if (header.size() < 8) break;
        std::uint64_t size = littleEndian32(header, 4);
        if (header.compare(0, 4, "ID3 ") == 0 || header.compare(0, 4, "id3 ") == 0) {
            if (auto checked = checkId3v2Nesting(fd, position + 8, fileLength); !checked.ok()) return checked;
        }
        position += 8 + size + (size & 1);
    }
    return success();
}

}  // namespace orvina

#include "host/tags/id3v2_repair.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "common/base/exact_read.h"
#include "common/base/text.h"

namespace orvina {
namespace {

constexpr std::size_t tagHeaderSize = 10;
constexpr std::size_t frameHeaderSize = 10;

std::uint32_t synchsafe(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 7) | (static_cast<unsigned char>(bytes[at + i]) & 0x7F);
    return value;
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void putSynchsafe(std::string& out, std::uint32_t value) {
    for (int shift = 21; shift >= 0; shift -= 7) out += static_cast<char>((value >> shift) & 0x7F);
}

void putBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// FF 00 back to FF, as a tag written with unsynchronisation reads.
std::string resynchronised(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += bytes[i];
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') ++i;
    }
    return out;
}

bool isValidFrameId(std::string_view id) {
    return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Text that is valid UTF-8 and holds at least one byte past ASCII: what a
// frame declared ISO-8859-1 holds when a tagger wrote UTF-8 into it.
bool looksLikeUtf8(std::string_view text) {
    bool beyondAscii = false;
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = utf8SequenceLength(text, at);
        if (length == 0) return false;
        beyondAscii = true;
        at += length;
    }
    return beyondAscii;
}

struct Frame {
    std::string id;
    std::uint32_t flags;
    std::string data;
};

// Flag bits of the two versions' frame headers.
struct FrameFlags {
    std::uint32_t grouping, compression, encryption, unsynchronised, dataLength;
};
constexpr FrameFlags version3Flags{0x0020, 0x0080, 0x0040, 0, 0};
constexpr FrameFlags version4Flags{0x0040, 0x0008, 0x0004, 0x0002, 0x0001};

// Drops the group byte of a grouped frame, and declares UTF-8 where an
// ISO-8859-1 text frame holds it. True when the frame changed.
bool repair(Frame& frame, unsigned version) {
    const FrameFlags& flags = version == 3 ? version3Flags : version4Flags;
    bool changed = false;
    if (frame.flags & flags.grouping) {
        // The group byte follows the other flags' bytes in version 3
        // (decompressed size, encryption method) and leads them in 4.
        std::size_t at = 0;
        if (version == 3) at = ((frame.flags & flags.compression) ? 4 : 0) + ((frame.flags & flags.encryption) ? 1 : 0);
        if (at >= frame.data.size()) return false;
        frame.data.erase(at, 1);
        frame.flags &= ~flags.grouping;
        changed = true;
    }
    const bool plain = !(frame.flags & (flags.compression | flags.encryption | flags.unsynchronised | flags.dataLength));
    if (plain && frame.id[0] == 'T' && !frame.data.empty() && frame.data[0] == '\0' &&
        looksLikeUtf8(std::string_view(frame.data).substr(1))) {
        frame.data[0] = '\3';
        changed = true;
    }
    return changed;
}

}  // namespace

std::optional<std::string> repairedId3v2(int fd, std::uint64_t offset, std::uint64_t fileLength,
                                         std::uint64_t maxBytes) {
    if (offset >= fileLength || fileLength - offset < tagHeaderSize) return std::nullopt;
    std::string header = readAt(fd, offset, tagHeaderSize);
    if (header.size() < tagHeaderSize || !header.starts_with("ID3")) return std::nullopt;
    const unsigned version = static_cast<unsigned char>(header[3]);
    if (version != 3 && version != 4) return std::nullopt;
    const unsigned tagFlags = static_cast<unsigned char>(header[5]);
    const std::uint64_t size = synchsafe(header, 6);
    if (size == 0 || size > maxBytes || size > fileLength - offset - tagHeaderSize) return std::nullopt;
    std::string body = readAt(fd, offset + tagHeaderSize, static_cast<std::size_t>(size));
    if (body.size() != size) return std::nullopt;
    const bool wholeTagUnsynchronised = (tagFlags & 0x80) && version == 3;
    if (wholeTagUnsynchronised) body = resynchronised(body);

    std::size_t at = 0;
    std::string extended;
    if (tagFlags & 0x40) {
        if (body.size() < 4) return std::nullopt;
        std::size_t length = version == 3 ? bigEndian32(body, 0) + 4 : synchsafe(body, 0);
        if (length > body.size()) return std::nullopt;
        extended = body.substr(0, length);
        at = length;
    }
    std::vector<Frame> frames;
    bool changed = false;
    while (at + frameHeaderSize <= body.size()) {
        std::string_view id = std::string_view(body).substr(at, 4);
        if (!isValidFrameId(id)) break;  // padding, or the end of what can be read
        std::uint32_t length = version == 3 ? bigEndian32(body, at + 4) : synchsafe(body, at + 4);
        const std::uint32_t flags = (static_cast<unsigned char>(body[at + 8]) << 8) | static_cast<unsigned char>(body[at + 9]);
        if (length > body.size() - at - frameHeaderSize) break;
        Frame frame{std::string(id), flags, body.substr(at + frameHeaderSize, length)};
        changed = repair(frame, version) || changed;
        frames.push_back(std::move(frame));
        at += frameHeaderSize + length;
    }
    if (!changed) return std::nullopt;

    std::string frameBytes = extended;
    for (const Frame& frame : frames) {
        frameBytes += frame.id;
        if (version == 3)
            putBigEndian32(frameBytes, static_cast<std::uint32_t>(frame.data.size()));
        else
            putSynchsafe(frameBytes, static_cast<std::uint32_t>(frame.data.size()));
        frameBytes += static_cast<char>((frame.flags >> 8) & 0xFF);
        frameBytes += static_cast<char>(frame.flags & 0xFF);
        frameBytes += frame.data;
    }
    std::string tag = "ID3";
    tag += static_cast<char>(version);
    tag += '\0';
    // Without a footer; a version 3 tag resynchronised above, a version 4
    // one as it was (its frames' data are left as they were written).
    tag += static_cast<char>(tagFlags & (version == 4 ? 0xC0 : 0x40));
    putSynchsafe(tag, static_cast<std::uint32_t>(frameBytes.size()));
    return tag + frameBytes;
}

}  // namespace orvina

/*
 * Turns tag requests and replies into byte frames and back. A frame is a 4-byte body length
 * followed by fields, each a 2-byte name length, the name, a 4-byte value length and the value. On
 * the reading side frameLength checks the prefix, decodeFrameBody splits the body, and
 * maxPictureBytesOf or tagsOf gives the fields their meaning.
 */
#include "host/import/tag_worker_protocol.h"

#include <array>

namespace orvina::tagworker {

namespace {

// Lowest byte first: 300 in two bytes is 0x2c 0x01. The value must fit in `size` bytes, as higher
// bits are dropped.
void appendLittleEndian(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Starts at the last byte: 0x2c 0x01 gives 1, then 1 * 256 + 44 = 300. The caller must have
// checked that `at + size` stays within `bytes`.
std::uint64_t readLittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The first of several equal names wins. The pointer leads into `fields` and is good only while
// they live unchanged.
const std::string* find(const Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name) return &value;
    return nullptr;
}

// The fields of TagInfo under their names in a reply. A field added here and
// to TagInfo travels both ways; an older reader skips it.
std::array<std::pair<const char*, std::string TagInfo::*>, 4> tagFields() {
    return {{{"title", &TagInfo::title}, {"artist", &TagInfo::artist}, {"album", &TagInfo::album},
             {"picture", &TagInfo::picture}}};
}

}  // namespace

// A single field "title" with the value "Abc" makes a body of 2 + 5 + 4 + 3 = 14 bytes, so the
// prefix says 14 and the frame is 18 bytes long.
std::string encodeFrame(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        appendLittleEndian(body, name.size(), 2);
        body += name;
        appendLittleEndian(body, value.size(), 4);
        body += value;
    }
    std::string frame;
    frame.reserve(4 + body.size());
    appendLittleEndian(frame, body.size(), 4);
    frame += body;
    return frame;
}

Result<std::uint32_t> frameLength(std::string_view prefix) {
    if (prefix.size() != 4) return makeError("tag reader frame: short length");
    auto length = static_cast<std::uint32_t>(readLittleEndian(prefix, 0, 4));
    if (length > maxFrameBytes) return makeError("tag reader frame: too large");
    return length;
}

Result<Fields> decodeFrameBody(std::string_view body) {
    Fields fields;
    std::size_t at = 0;
    while (at < body.size()) {
        if (body.size() - at < 2) return makeError("tag reader frame: cut off");
        std::size_t nameSize = readLittleEndian(body, at, 2);
        at += 2;
        // Covers the name and the value length after it, so both reads below stay in bounds.
        // Comparing with the bytes left, rather than adding to `at`, cannot overflow.
        if (body.size() - at < nameSize + 4) return makeError("tag reader frame: cut off");
        std::string name(body.substr(at, nameSize));
        at += nameSize;
        std::size_t valueSize = readLittleEndian(body, at, 4);
        at += 4;
        if (body.size() - at < valueSize) return makeError("tag reader frame: cut off");
        fields.emplace_back(std::move(name), std::string(body.substr(at, valueSize)));
        at += valueSize;
    }
    return fields;
}

Fields tagRequest(std::size_t maxPictureBytes) { return {{"max-picture-bytes", std::to_string(maxPictureBytes)}}; }

Result<std::size_t> maxPictureBytesOf(const Fields& request) {
    const std::string* value = find(request, "max-picture-bytes");
    // Twelve digits at most keep the sum below 10^12, which a 64-bit size_t holds without
    // overflow.
    if (!value || value->empty() || value->size() > 12) return makeError("tag request: no picture limit");
    std::size_t limit = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return makeError("tag request: no picture limit");
        limit = limit * 10 + static_cast<std::size_t>(c - '0');
    }
    return limit;
}

Fields tagReply(const Result<TagInfo>& tags) {
    if (!tags.ok()) return {{"error", tags.error().message}};
    Fields reply;
    for (const auto& [name, member] : tagFields()) reply.emplace_back(name, tags.value().*member);
    return reply;
}

Result<TagInfo> tagsOf(const Fields& reply) {
    // Looked for first, so a reply with an error field gives no tags, whatever else it holds.
    if (const std::string* error = find(reply, "error")) return makeError(*error);
    TagInfo info;
    for (const auto& [name, member] : tagFields())
        if (const std::string* value = find(reply, name)) info.*member = *value;
    return info;
}

}  // namespace orvina::tagworker

/*
 * Turns tag requests and replies into length-prefixed byte frames and back, keeping no state
 * between calls. The sending side builds Fields with tagRequest or tagReply and passes them to
 * encodeFrame. The receiving side hands the four prefix bytes to frameLength, then that many body
 * bytes to decodeFrameBody, and reads the result with readKindOf and maxPictureBytesOf or with
 * tagsOf. Values are looked up by name, so the order of fields in a frame does not matter.
 */
#include "host/tags/tag_worker_protocol.h"

#include <array>

namespace orvina::tagworker {

namespace {

// Lowest byte first: 300 in two bytes goes out as 0x2c 0x01. Bits that do not fit into `size`
// bytes are dropped.
void appendLittleEndian(std::string& out, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Checks no bounds: the caller makes sure that `size` bytes exist from `at` on.
std::uint64_t readLittleEndian(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint64_t value = 0;
    // Goes from the highest byte down. The cast to uint8_t keeps a byte such as 0xff from being
    // sign-extended where char is signed.
    for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The first of several equal names wins. The pointer leads into `fields` and is good only while
// that vector lives unchanged.
const std::string* find(const Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name) return &value;
    return nullptr;
}

// The fields of TagInfo under their names in a reply. A field added here and
// to TagInfo travels both ways; an older reader skips it.
std::array<std::pair<const char*, std::string TagInfo::*>, 5> tagFields() {
    return {{{"title", &TagInfo::title}, {"artist", &TagInfo::artist}, {"album", &TagInfo::album},
             {"picture", &TagInfo::picture}, {"container", &TagInfo::container}}};
}

// The numbers and texts of SongProperties under their names in a reply;
// numbers travel as decimal text.
std::array<std::pair<const char*, int SongProperties::*>, 9> songNumbers() {
    return {{{"track", &SongProperties::track},
             {"track-total", &SongProperties::trackTotal},
             {"disc", &SongProperties::disc},
             {"disc-total", &SongProperties::discTotal},
             {"year", &SongProperties::year},
             {"duration-ms", &SongProperties::durationMs},
             {"bitrate", &SongProperties::bitrate},
             {"sample-rate", &SongProperties::sampleRate},
             {"channels", &SongProperties::channels}}};
}

std::array<std::pair<const char*, std::string SongProperties::*>, 3> songTexts() {
    return {{{"genre", &SongProperties::genre},
             {"album-artist", &SongProperties::albumArtist},
             {"codec", &SongProperties::codec}}};
}

// A non-negative decimal number of at most nine digits, else 0: the helper's
// answer is checked like any outside input.
int smallNumber(const std::string& value) {
    // Nine digits reach at most 999,999,999, which fits a 32-bit int, so the loop below cannot
    // overflow.
    if (value.empty() || value.size() > 9) return 0;
    int number = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

std::string encodeFrame(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields) {
        // The size fields set the limits: a name must stay below 65,536 bytes and a value below 4
        // GiB, or the length would not match the bytes that follow.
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
    // A length of exactly maxFrameBytes still passes. The check comes before any body is seen, so
    // a caller can refuse a frame without making room for it.
    if (length > maxFrameBytes) return makeError("tag reader frame: too large");
    return length;
}

Result<Fields> decodeFrameBody(std::string_view body) {
    Fields fields;
    std::size_t at = 0;
    while (at < body.size()) {
        // `at` never passes the end of the body, so this subtraction cannot wrap around.
        if (body.size() - at < 2) return makeError("tag reader frame: cut off");
        std::size_t nameSize = readLittleEndian(body, at, 2);
        at += 2;
        // Covers the name and the four length bytes after it, so the second length needs no check
        // of its own. With 5 bytes left, a one-byte name passes and a two-byte name is cut off.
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

Fields tagRequest(std::size_t maxPictureBytes, TagRead what) {
    Fields request{{"max-picture-bytes", std::to_string(maxPictureBytes)}};
    // A plain tag read sends no "read" field; readKindOf takes its absence, or any value but
    // "song", as tagsOnly.
    if (what == TagRead::song) request.emplace_back("read", "song");
    return request;
}

TagRead readKindOf(const Fields& request) {
    const std::string* value = find(request, "read");
    return value && *value == "song" ? TagRead::song : TagRead::tagsOnly;
}

Result<std::size_t> maxPictureBytesOf(const Fields& request) {
    const std::string* value = find(request, "max-picture-bytes");
    // Twelve digits stay far below the range of a 64-bit size_t, so the sum below cannot overflow.
    if (!value || value->empty() || value->size() > 12) return makeError("tag request: no picture limit");
    std::size_t limit = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return makeError("tag request: no picture limit");
        limit = limit * 10 + static_cast<std::size_t>(c - '0');
    }
    return limit;
}

Fields tagReply(const Result<TagInfo>& tags) {
    // A failed read travels as the error text alone.
    if (!tags.ok()) return {{"error", tags.error().message}};
    Fields reply;
    for (const auto& [name, member] : tagFields()) reply.emplace_back(name, tags.value().*member);
    const SongProperties& song = tags.value().song;
    // Zero and negative numbers are left out, and the receiver then keeps the default of its own
    // TagInfo.
    for (const auto& [name, member] : songNumbers())
        if (song.*member > 0) reply.emplace_back(name, std::to_string(song.*member));
    for (const auto& [name, member] : songTexts())
        if (!(song.*member).empty()) reply.emplace_back(name, song.*member);
    if (!tags.value().tagged) reply.emplace_back("untagged", "1");
    return reply;
}

Result<TagInfo> tagsOf(const Fields& reply) {
    // Looked for first: an error makes the rest of the reply irrelevant.
    if (const std::string* error = find(reply, "error")) return makeError(*error);
    TagInfo info;
    for (const auto& [name, member] : tagFields())
        if (const std::string* value = find(reply, name)) info.*member = *value;
    for (const auto& [name, member] : songNumbers())
        if (const std::string* value = find(reply, name)) info.song.*member = smallNumber(*value);
    for (const auto& [name, member] : songTexts())
        if (const std::string* value = find(reply, name)) info.song.*member = *value;
    // Only the exception is sent, so a reply without the field counts as tagged.
    info.tagged = find(reply, "untagged") == nullptr;
    return info;
}

}  // namespace orvina::tagworker

/*
 * Checks, decodes, encodes and cleans UTF-8, and trims and lowers text, keeping no state between
 * calls. utf8SequenceLength() is the one judge of what is well formed: decodeUtf8() and
 * validUtf8() ask it first, and trimSpace() reaches it through decodeUtf8(). A length of 0 means
 * malformed, and each caller must handle it before moving on, since adding 0 to a position would
 * loop forever.
 */
#include "common/base/text.h"

namespace orvina {

std::size_t utf8SequenceLength(std::string_view text, std::size_t position) {
    auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    unsigned char lead = byte(position);
    if (lead < 0x80) return 1;
    std::size_t length;
    // These bounds apply to the second byte, where the special cases show. After 0xe0 or 0xf0 a
    // low second byte would be an overlong form, after 0xed a high one would be a surrogate, and
    // after 0xf4 a high one would pass U+10FFFF.
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;
        if (lead == 0xf4) high = 0x8f;
    } else {
        return 0;
    }
    // Must come before the reads below: "\xE2\x82" asks for 3 bytes but holds 2, so it is refused
    // without reading past the end.
    if (position + length > text.size()) return 0;
    unsigned char second = byte(position + 1);
    if (second < low || second > high) return 0;
    for (std::size_t index = 2; index < length; ++index)
        if ((byte(position + index) & 0xc0) != 0x80) return 0;
    return length;
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xc0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
        // U+20AC splits into 2, 2 and 0x2c, giving the bytes E2 82 AC.
        out += static_cast<char>(0xe0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code & 0x3f));
    }
}

std::size_t decodeUtf8(std::string_view text, std::size_t position, std::uint32_t& codePoint) {
    std::size_t length = utf8SequenceLength(text, position);
    if (length == 0) return 0;
    static constexpr unsigned char leadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    // The mask strips the length marker from the lead byte, and each later byte adds six bits: E2
    // 82 AC goes 0x2, 0x82, 0x20AC.
    codePoint = static_cast<unsigned char>(text[position]) & leadBits[length];
    for (std::size_t index = 1; index < length; ++index)
        codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[position + index]) & 0x3f);
    return length;
}

std::string validUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        std::size_t length = utf8SequenceLength(text, position);
        if (length == 0) {
            valid += "\xEF\xBF\xBD";
            // Moves on by one byte only, so a good sequence right after a stray byte is kept. A
            // truncated "\xE2\x82" becomes two replacement characters.
            ++position;
        } else {
            valid.append(text.substr(position, length));
            position += length;
        }
    }
    return valid;
}

std::string lowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

namespace {

bool isUnicodeSpace(std::uint32_t codePoint) {
    switch (codePoint) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return codePoint >= 0x2000 && codePoint <= 0x200A;
    }
}

}  // namespace

std::string trimSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::uint32_t codePoint = 0;
        std::size_t length = decodeUtf8(text, begin, codePoint);
        if (length == 0 || !isUnicodeSpace(codePoint)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence: at most three continuation bytes.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::uint32_t codePoint = 0;
        std::size_t length = decodeUtf8(text, start, codePoint);
        // The sequence must end exactly at `end`. A stray continuation byte after a space gives a
        // length that doesn't match, or 0, and the trim stops there.
        if (length != end - start || !isUnicodeSpace(codePoint)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace orvina

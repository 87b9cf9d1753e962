/*
 * Trims, counts, checks and encodes the text that goes into catalogue queries. Trimming and
 * counting both walk the text with decodeRune, so they agree on where a character ends, and a
 * malformed byte moves them on by exactly one. The id check and the form encoding work on single
 * bytes and need no decoding.
 */
#include "host/catalogue/catalogue_text.h"

#include <cstdint>

namespace orvina {

namespace {

// When `valid` is false, `size` is 1 and `codePoint` is only a placeholder, so check `valid`
// before using the code point.
struct DecodedRune {
    char32_t codePoint;
    std::size_t size;
    bool valid;
};

// The bounds narrow only for the second byte after certain leads: E0 and F0 raise the lower one to
// shut out overlong forms, ED lowers the upper one to shut out surrogates, and F4 lowers it to
// stay within U+10FFFF.
bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// One UTF-8 sequence at the start of `text`. Overlong forms, surrogates and
// values above U+10FFFF are invalid; an invalid sequence consumes one byte.
DecodedRune decodeRune(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The first byte is read unchecked, so `text` must not be empty; both callers stop at the end
    // of their text.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    const DecodedRune invalid{0xFFFD, 1, false};
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (text.size() < 2 || !isContinuation(byte(1))) return invalid;
        return {static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(1) & 0x3F)), 2, true};
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (text.size() < 3 || !isContinuation(byte(1), low, high) || !isContinuation(byte(2))) return invalid;
        // For example, E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
        return {static_cast<char32_t>(((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)), 3, true};
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (text.size() < 4 || !isContinuation(byte(1), low, high) || !isContinuation(byte(2)) ||
            !isContinuation(byte(3)))
            return invalid;
        return {static_cast<char32_t>(((lead & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                                      (byte(3) & 0x3F)),
                4, true};
    }
    return invalid;
}

bool isWhiteSpace(char32_t c) {
    switch (c) {
        case U'\t': case U'\n': case U'\v': case U'\f': case U'\r': case U' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::string_view trimWhiteSpace(std::string_view text) {
    // `start` at the text's size means that nothing to keep has been seen yet. For "  ab " it
    // becomes 2 and `end` 4, giving "ab"; for text of white space alone `end` stays 0 and the
    // result is empty.
    std::size_t start = text.size();
    std::size_t end = 0;
    for (std::size_t position = 0; position < text.size();) {
        DecodedRune rune = decodeRune(text.substr(position));
        if (!rune.valid || !isWhiteSpace(rune.codePoint)) {
            if (start == text.size()) start = position;
            end = position + rune.size;
        }
        position += rune.size;
    }
    if (start >= end) return {};
    return text.substr(start, end - start);
}

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    // Each decoded size is at least 1, so the loop ends on malformed input too.
    for (std::size_t position = 0; position < text.size(); ++count) position += decodeRune(text.substr(position)).size;
    return count;
}

bool isCatalogueId(std::string_view id) {
    if (id.size() != 11) return false;
    for (char c : id) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

namespace {

void appendFormEncoded(std::string& out, std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    for (char c : text) {
        // A plain char may be negative, and shifting it would then index outside `hex`.
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ') {
            out += '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
}

}  // namespace

// The name is encoded as well as the value: "q" with "a b&c" gives "q=a+b%26c".
std::string formParameter(std::string_view name, std::string_view value) {
    std::string out;
    appendFormEncoded(out, name);
    out += '=';
    appendFormEncoded(out, value);
    return out;
}

}  // namespace orvina

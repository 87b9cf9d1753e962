/*
 * Derives file extensions, titles and cleaned tag texts from raw path and text bytes, keeping no
 * state between calls. The extension and the title both come from the last path element, and the
 * title is cut by an exact byte comparison, so the extension has to be passed on as written,
 * before lowering. The UTF-8 clean-up and the trim share one decoder, whose result 0 makes the
 * first replace a byte and the second stop.
 */
#include "host/import/import_names.h"

#include <cstdint>

namespace orvina {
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

// Decodes the UTF-8 sequence that starts at `at`; gives its length, or 0
// when the bytes there are not a well-formed sequence.
std::size_t decodeAt(std::string_view text, std::size_t at, std::uint32_t& codePoint) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop reads further, so a sequence cut short by the end of the text gives
    // 0. `at` itself must lie inside the text, as both callers ensure.
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    static constexpr std::uint32_t smallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 80 decodes to 0, below the 0x80 that two bytes must reach, and is refused; E2 80 8A gives
    // 0x2000 | 0x0A = U+200A and passes with length 3.
    if (codePoint < smallestOfLength[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
        return 0;
    return length;
}

}  // namespace

std::string_view pathExtension(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    // The view points into the caller's `path` and must not outlive it.
    return name.substr(dot);
}

std::string lowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered;
}

std::string titleFromPath(std::string_view path, std::string_view extension) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A name that is nothing but the extension, such as ".mp3", leaves an empty title.
    if (name.size() >= extension.size() && name.substr(name.size() - extension.size()) == extension)
        name.remove_suffix(extension.size());
    return std::string(name);
}

std::string validUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t codePoint = 0;
        std::size_t length = decodeAt(text, at, codePoint);
        if (length == 0) {
            valid += "\xEF\xBF\xBD";  // U+FFFD for each stray byte
            // Moving on by a single byte keeps a valid character right behind the stray one: E2 41
            // becomes U+FFFD and "A".
            ++at;
        } else {
            valid.append(text.substr(at, length));
            at += length;
        }
    }
    return valid;
}

std::string trimSpace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::uint32_t codePoint = 0;
        std::size_t length = decodeAt(text, begin, codePoint);
        if (length == 0 || !isUnicodeSpace(codePoint)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence: at most three continuation bytes.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        std::uint32_t codePoint = 0;
        std::size_t length = decodeAt(text, start, codePoint);
        // With "a", a space and a stray 0x80, the step back lands on the space, whose length 1
        // differs from the span of 2, so the trim ends there.
        if (length != end - start || !isUnicodeSpace(codePoint)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace orvina

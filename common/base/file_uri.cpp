/*
 * Converts between local paths and file addresses, and tidies paths, purely on text. Encoding and
 * decoding work byte by byte, so a path need not be valid UTF-8 to survive the round trip.
 */
#include "common/base/file_uri.h"

#include <vector>

namespace orvina {
namespace {

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only `text` is folded to lower case, so `prefix` must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string fileUri(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    uri.reserve(uri.size() + path.size() * 3);
    for (char c : path) {
        // Where char is signed, a byte above 0x7F would be negative and index outside `digits`. As
        // unsigned, 0xC3 gives "%C3".
        auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte) || byte == '/') {
            uri += c;
        } else {
            uri += '%';
            uri += digits[byte >> 4];
            uri += digits[byte & 0x0f];
        }
    }
    return uri;
}

std::optional<std::string> pathOfFileUri(std::string_view uri) {
    if (!startsWithIgnoringCase(uri, "file:")) return std::nullopt;
    std::string_view rest = uri.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !startsWithIgnoringCase(host, "localhost")) return std::nullopt;
        // The check before it accepts anything that begins with "localhost"; the length of 9 rules
        // out longer names such as "localhost.example".
        if (!host.empty() && host.size() != 9) return std::nullopt;
        rest.remove_prefix(slash);
    }
    // This looks at the text before decoding, so a "?" or "#" that belongs to a file name passes
    // when written as "%3F" or "%23".
    if (!rest.starts_with('/') || rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie within the text: "/a%4" has size 4 with the "%" at 2, and 2 + 2 >=
        // 4 refuses it.
        if (i + 2 >= rest.size()) return std::nullopt;
        int high = hexValue(rest[i + 1]), low = hexValue(rest[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        char byte = static_cast<char>(high * 16 + low);
        if (byte == '\0') return std::nullopt;
        path += byte;
        // Skipping the two digits means decoded text is never decoded again: "%2541" becomes
        // "%41", not "A".
        i += 2;
    }
    return path;
}

bool looksLikeUri(std::string_view text) {
    auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    // A well-formed scheme is not enough. "Artist: Song.mp3" has one before its colon, but no "//"
    // follows, so it stays a path.
    return text.substr(colon + 1).starts_with("//") || startsWithIgnoringCase(text, "file:");
}

// Folds by keeping a stack of parts. "../b//c.mp3" against "/Music/a" pushes Music and a, pops a,
// skips the empty part, then pushes b and c.mp3, giving "/Music/b/c.mp3". As no link is resolved,
// the result can differ from what the system would open when a folder before ".." is a symbolic
// link.
std::string absolutePath(std::string_view path, std::string_view folder) {
    std::string joined = path.starts_with('/') ? std::string(path) : std::string(folder) + "/" + std::string(path);
    // The parts are views into `joined`, which must stay unchanged until the result is built.
    std::vector<std::string_view> parts;
    std::string_view rest = joined;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root ".." has nothing to remove and is dropped, so "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

}  // namespace orvina

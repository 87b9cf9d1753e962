#include "host/import/import_names.h"

#include <cstdint>

#include "common/base/text.h"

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

}  // namespace

std::string_view pathExtension(std::string_view path) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return name.substr(dot);
}

std::string titleFromPath(std::string_view path, std::string_view extension) {
    auto slash = path.rfind('/');
    auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.size() >= extension.size() && name.substr(name.size() - extension.size()) == extension)
        name.remove_suffix(extension.size());
    return std::string(name);
}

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
        if (length != end - start || !isUnicodeSpace(codePoint)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace orvina

/*
 * Builds error texts from errno values, shaping the system's wording to fit after an operation and
 * a path.
 */
#include "common/base/result.h"

#include <cstring>

namespace orvina {

std::string lowerInitial(std::string text) {
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    // The second letter decides: "No such file" is lowered, while "HTTP" and "A file" stay as they
    // are.
    bool ordinaryWord = !text.empty() && upper(text[0]) && (text.size() == 1 || lower(text[1]));
    if (ordinaryWord) text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

Error systemError(int errorNumber) { return Error{lowerInitial(std::strerror(errorNumber))}; }

Error systemError(std::string_view operation, std::string_view path, int errorNumber) {
    std::string text(operation);
    text += " ";
    text += path;
    text += ": ";
    text += systemError(errorNumber).message;
    return Error{text};
}

}  // namespace orvina

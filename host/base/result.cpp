/*
 * Words system error numbers for use in the middle of a message, as in "open notes.txt: no such
 * file or directory".
 */
#include "host/base/result.h"

#include <cstring>
#include <cctype>

namespace orvina {

Error systemError(int errorNumber) {
    std::string text = std::strerror(errorNumber);
    // The cast matters because tolower is undefined for negative char values.
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return Error{text};
}

Error systemError(std::string_view operation, std::string_view path, int errorNumber) {
    std::string text(operation);
    text += " ";
    text += path;
    text += ": ";
    text += systemError(errorNumber).message;
    return Error{text};
}

}  // namespace orvina

/*
 * Decides whether an address is a song page that may be opened, by a fixed prefix and a short list
 * of path characters, and hands it back unchanged.
 */
#include "host/catalogue/audius_site.h"

#include <cctype>

#include "host/catalogue/audius.h"

namespace orvina {

Result<std::string> audiusSongPage(std::string_view address) {
    const std::string prefix = std::string(audiusSiteBase) + "/";
    if (!address.starts_with(prefix)) return makeError("open song page: not a page on audius.co");
    std::string_view path = address.substr(prefix.size());
    if (path.empty() || path.size() > 512) return makeError("open song page: not a song's page");
    for (char c : path) {
        bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' ||
                       c == '%' || c == '/';
        if (!allowed) return makeError("open song page: not a song's page");
    }
    if (path.find("..") != std::string_view::npos || path.find("//") != std::string_view::npos ||
        path.front() == '/')
        return makeError("open song page: not a song's page");
    return std::string(address);
}

}  // namespace orvina

/*
 * Builds the strings used to reach and recognise the outside services from fixed names, with the
 * discovery address open to replacement through the environment.
 */
#include "host/http/service_settings.h"

#include <cstdlib>

namespace orvina::services {

std::array<std::string, 5> artworkDomainSuffixes() {
    std::array<std::string, 5> suffixes;
    for (std::size_t i = 0; i < audiusDomains.size(); ++i) suffixes[i] = "." + std::string(audiusDomains[i]);
    return suffixes;
}

std::string discoveryBaseUrl() {
    // An override set to an empty string counts as unset, so base.back() below has a character to
    // read.
    if (const char* override = std::getenv("ORVINA_DISCOVERY_URL"); override && *override) {
        std::string base = override;
        if (base.back() != '/') base += '/';
        return base;
    }
    return "https://" + std::string(discoveryHost) + std::string(discoveryPath);
}

std::string originOf(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    auto pathStart = url.find_first_of("/?#", scheme + 3);
    return std::string(url.substr(0, pathStart));
}

}  // namespace orvina::services

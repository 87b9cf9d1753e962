#include "common/http/service_settings.h"

#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace orvina::services {

namespace {

bool hasUrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    CURLUcode code = curl_url_get(url, part, &text, 0);
    curl_free(text);
    return code == CURLUE_OK && text != nullptr;
}

// A host name of letters, digits, dots and dashes, or an IPv6 literal in
// brackets: the host goes into the page's content-security policy as written.
bool isPlainHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        for (char c : host.substr(1, host.size() - 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
        }
        return true;
    }
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    return !host.empty();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::array<std::string, 5> artworkDomainSuffixes() {
    std::array<std::string, 5> suffixes;
    // Appended to a string of its own: GCC 12 misreads `"." + std::string(…)` as an overlapping copy (-Wrestrict).
    for (std::size_t i = 0; i < audiusDomains.size(); ++i) suffixes[i].append(".").append(audiusDomains[i]);
    return suffixes;
}

std::string defaultAudiusApiBase() {
    std::string base = "https://";
    base += audiusApiHost;
    return base;
}

Result<std::string> httpsServiceAddress(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return makeError("no address given");
    std::string address(text);
    for (char c : address) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return makeError("the address holds a blank or a control character");
    }
    // The scheme is compared as written: the page builds stream addresses on
    // this text, and its policy and checks look for "https://" exactly.
    if (!address.starts_with("https://")) return makeError("the address must begin with https://");
    // The host as written: between "https://" and the port, path, query or fragment.
    std::string_view authority = std::string_view(address).substr(std::string_view("https://").size());
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos)
        return makeError("the address must not hold a user name or password");
    std::string_view host = authority;
    if (!host.empty() && host.front() == '[') host = host.substr(0, host.find(']') + 1);
    else host = host.substr(0, host.find(':'));
    if (host.empty()) return makeError("the address has no host");
    if (!isPlainHost(host)) return makeError("the address's host may hold only letters, digits, dots and dashes");
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return makeError("the address is not a valid web address");
    if (!hasUrlPart(url.get(), CURLUPART_HOST)) return makeError("the address has no host");
    if (hasUrlPart(url.get(), CURLUPART_USER) || hasUrlPart(url.get(), CURLUPART_PASSWORD))
        return makeError("the address must not hold a user name or password");
    if (hasUrlPart(url.get(), CURLUPART_QUERY) || hasUrlPart(url.get(), CURLUPART_FRAGMENT))
        return makeError("the address must not hold a query or a fragment");
    return address;
}

std::string originOf(std::string_view url) {
    auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    auto pathStart = url.find_first_of("/?#", scheme + 3);
    return std::string(url.substr(0, pathStart));
}

}  // namespace orvina::services

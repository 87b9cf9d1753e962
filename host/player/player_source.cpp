/*
 * Sorts the page's addresses into local songs and HTTPS streams, and decides whether a stream's
 * origin fits the policy. playerSource tries the local forms first and takes what remains as a
 * stream, checking only its form; whether it may be fetched is a separate question, answered by
 * StreamPolicy::allows. Both go through httpsOriginOf, so an address is held to the same rules in
 * either place.
 */
#include "host/player/player_source.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "common/base/digest.h"

namespace orvina::player {

namespace {

constexpr std::string_view kTrackPath = "/local/track/";
constexpr std::string_view kPageOrigin = "orvina://app";
// Longer addresses are no stream of any service Orvina knows.
constexpr std::size_t kLongestAddress = 8192;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 would be where char is signed.
std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Only `text` is lowered, so `prefix` must already be in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lowered(text.substr(0, prefix.size())) == prefix;
}

// Host and port of an authority "host[:port]"; false when it is not one.
bool splitAuthority(std::string_view authority, std::string& host, std::string& port) {
    if (authority.empty()) return false;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        // The brackets stay part of an IPv6 host: "[::1]:8443" gives host "[::1]" and port "8443",
        // and the colons inside are not taken for the port's.
        host = lowered(authority.substr(0, close + 1));
        std::string_view rest = authority.substr(close + 1);
        if (rest.empty()) return true;
        if (rest.front() != ':') return false;
        port = std::string(rest.substr(1));
        return true;
    }
    auto colon = authority.rfind(':');
    host = lowered(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = std::string(authority.substr(colon + 1));
    return !host.empty();
}

// Digits must fill the whole text and give 1 to 65535. `port` may be overwritten even when this
// returns false, as with 70000, so callers must drop it then.
bool parsePort(const std::string& text, int& port) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    return error == std::errc() && end == text.data() + text.size() && port > 0 && port < 65536;
}

// One source of the policy against an address's origin.
bool sourceAllows(std::string_view source, const HttpsOrigin& origin) {
    std::string text = lowered(source);
    if (text == "https:") return true;
    constexpr std::string_view scheme = "https://";
    if (text.rfind(scheme, 0) != 0) return false;
    std::string_view authority = std::string_view(text).substr(scheme.size());
    if (auto slash = authority.find('/'); slash != std::string_view::npos) authority = authority.substr(0, slash);
    std::string host, port;
    if (!splitAuthority(authority, host, port)) return false;
    if (port == "*") {
        // any port
    } else if (port.empty()) {
        if (origin.port != 443) return false;
    } else {
        int wanted = 0;
        if (!parsePort(port, wanted) || wanted != origin.port) return false;
    }
    // Keeping the dot in `domain` lets "*.example.com" admit "a.example.com" but not
    // "otherexample.com"; the size test demands something before the dot.
    if (host.rfind("*.", 0) == 0) {
        std::string_view domain = std::string_view(host).substr(1);  // ".domain"
        return origin.host.size() > domain.size() &&
               origin.host.compare(origin.host.size() - domain.size(), domain.size(), domain) == 0;
    }
    return host == origin.host;
}

}  // namespace

Result<HttpsOrigin> httpsOriginOf(std::string_view address) {
    constexpr std::string_view scheme = "https://";
    if (address.size() > kLongestAddress) return makeError("stream address is too long");
    if (!startsWithNoCase(address, scheme)) return makeError("stream address is not https");
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7f) return makeError("stream address holds white space or control characters");
    std::string_view rest = address.substr(scheme.size());
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.find('@') != std::string_view::npos) return makeError("stream address carries user information");
    std::string host, port;
    if (!splitAuthority(authority, host, port)) return makeError("stream address has no host");
    HttpsOrigin origin;
    origin.host = std::move(host);
    if (!port.empty() && !parsePort(port, origin.port)) return makeError("stream address has a bad port");
    return origin;
}

bool StreamPolicy::allows(std::string_view address) const {
    // An address that cannot be parsed is denied, and so is any address while the list is empty,
    // since any_of over nothing is false.
    auto origin = httpsOriginOf(address);
    if (!origin.ok()) return false;
    return std::any_of(sources_.begin(), sources_.end(),
                       [&](const std::string& source) { return sourceAllows(source, origin.value()); });
}

Result<PlayerSource> playerSource(std::string_view address, std::string_view localMediaBase) {
    PlayerSource source;
    if (address.empty()) return source;
    std::string_view path;
    // An empty base must be skipped: as a prefix it would match any address and turn streams into
    // paths.
    if (!localMediaBase.empty() && address.substr(0, localMediaBase.size()) == localMediaBase)
        path = address.substr(localMediaBase.size());
    else if (address.substr(0, kPageOrigin.size()) == kPageOrigin)
        path = address.substr(kPageOrigin.size());
    else if (!address.empty() && address.front() == '/')
        path = address;
    if (!path.empty()) {
        if (path.substr(0, kTrackPath.size()) != kTrackPath) return makeError("play: not a song's address");
        std::string_view id = path.substr(kTrackPath.size());
        // The check covers everything after the prefix, so a query or a further path segment makes
        // the address an error.
        if (!isSha256Hex(id)) return makeError("play: not a song's address");
        source.kind = PlayerSource::Kind::local;
        source.id = std::string(id);
        return source;
    }
    auto origin = httpsOriginOf(address);
    if (!origin.ok()) return wrapError("play", origin.error());
    source.kind = PlayerSource::Kind::stream;
    source.address = std::string(address);
    return source;
}

}  // namespace orvina::player

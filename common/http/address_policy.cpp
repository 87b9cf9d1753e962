/*
 * Sorts an IP address into a named kind of non-public range, or an empty view when none matches,
 * and decides from that whether a connection may be opened. Addresses from text, from the resolver
 * and from a caller's socket all pass through addressRange(), which gives IPv4 to a range table
 * and IPv6 to a chain of prefix tests that uses the same table for embedded IPv4 addresses. The
 * views returned point at string literals, so they outlive the address they describe.
 */
#include "common/http/address_policy.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include "common/base/text.h"

namespace orvina {

namespace {

// One network in host byte order. The bits of `network` beyond `prefix` must be zero, or the
// masked comparison in range4() could never match.
struct Range4 {
    std::uint32_t network;
    int prefix;
    std::string_view kind;
};

constexpr std::uint32_t v4(int a, int b, int c, int d) {
    // Each part is widened to unsigned before the shift, because 224 << 24 does not fit in a
    // signed int.
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
           (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}

// The IPv4 ranges that are not the public internet (RFC 6890's special
// purposes that a content host could be pointed at).
constexpr std::array<Range4, 13> ranges4 = {{
    {v4(0, 0, 0, 0), 8, "unspecified"},
    {v4(10, 0, 0, 0), 8, "private"},
    {v4(100, 64, 0, 0), 10, "private"},  // carrier-grade NAT, shared address space
    {v4(127, 0, 0, 0), 8, "loopback"},
    {v4(169, 254, 0, 0), 16, "link-local"},
    {v4(172, 16, 0, 0), 12, "private"},
    {v4(192, 0, 0, 0), 24, "reserved"},
    {v4(192, 0, 2, 0), 24, "reserved"},
    {v4(192, 168, 0, 0), 16, "private"},
    {v4(198, 18, 0, 0), 15, "private"},  // benchmarking networks
    {v4(198, 51, 100, 0), 24, "reserved"},
    {v4(203, 0, 113, 0), 24, "reserved"},
    {v4(224, 0, 0, 0), 3, "multicast"},  // multicast, the reserved 240/4 and the broadcast address
}};

std::string_view range4(std::uint32_t address) {
    for (const auto& range : ranges4) {
        std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
        if ((address & mask) == range.network) return range.kind;
    }
    return {};
}

// Reads four bytes in network order into the host-order number that range4() compares, whatever
// the machine's own byte order.
std::uint32_t embedded4(const std::uint8_t* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

std::string_view range6(const in6_addr& address) {
    const std::uint8_t* b = address.s6_addr;
    static constexpr std::uint8_t zeros[16] = {};
    if (std::memcmp(b, zeros, 16) == 0) return "unspecified";
    if (std::memcmp(b, zeros, 15) == 0 && b[15] == 1) return "loopback";
    // ::ffff:a.b.c.d (mapped) and ::a.b.c.d (the old compatible form) reach the IPv4 address.
    static constexpr std::uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(b, mapped, 12) == 0 || std::memcmp(b, zeros, 12) == 0) return range4(embedded4(b + 12));
    // 64:ff9b::/96, the well-known NAT64 prefix, translates to the IPv4 address it ends in.
    static constexpr std::uint8_t nat64[12] = {0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    if (std::memcmp(b, nat64, 12) == 0) return range4(embedded4(b + 12));
    if ((b[0] & 0xfe) == 0xfc) return "unique-local";         // fc00::/7
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return "link-local";  // fe80::/10
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return "private";     // fec0::/10, the old site-local
    if (b[0] == 0xff) return "multicast";
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return "reserved";  // documentation
    return {};
}

}  // namespace

std::string_view addressRange(const sockaddr* address, socklen_t length) {
    if (!address) return "unspecified";
    // The length is checked before the cast, so a structure too short for its family is not read
    // and ends up as "reserved".
    if (address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(address);
        // The socket structure holds the address in network byte order, while the table is in host
        // order.
        return range4(ntohl(in->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        return range6(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    }
    // Anything but IP (a local socket, say) is never a content host.
    return "reserved";
}

bool addressAllowed(AddressPolicy policy, const sockaddr* address, socklen_t length) {
    if (policy == AddressPolicy::any) return true;
    std::string_view range = addressRange(address, length);
    // Empty means public. A null or non-IP address has a non-empty range, so both restricted
    // policies refuse it.
    if (range.empty()) return true;
    return policy == AddressPolicy::publicOrLoopback && range == "loopback";
}

std::string addressText(const sockaddr* address, socklen_t length) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address && address->sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in)))
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address && address->sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    // The buffer starts zeroed, so it is still empty when neither family matched and the fallback
    // text is used.
    return text[0] ? std::string(text) : std::string("an address that is not IP");
}

bool resolvesToLoopback(const std::string& host) {
    std::string name = host;
    // An IPv6 host in a URL is written in brackets, as in "[::1]", which inet_pton() does not
    // accept.
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (auto literal = addressRangeOfText(name); literal.ok()) return literal.value() == "loopback";
    switch (specialUseName(name)) {
        case SpecialUseName::loopback: return true;
        case SpecialUseName::nothing: return false;
        case SpecialUseName::none: break;
    }
    addrinfo hints{};
    // Naming one socket type keeps the resolver from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    // One address outside loopback is enough to make the answer false. The list is known not to be
    // empty here, so true does rest on at least one address.
    bool loopback = true;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (addressRange(entry->ai_addr, entry->ai_addrlen) != "loopback") loopback = false;
    }
    freeaddrinfo(found);
    return loopback;
}

SpecialUseName specialUseName(std::string_view host) {
    std::string name = lowerAscii(host);
    // "localhost." is the same name written with its root dot.
    if (!name.empty() && name.back() == '.') name.pop_back();
    auto isOrUnder = [&name](std::string_view domain) {
        // The character before the domain must be a dot: "api.localhost" matches, "notlocalhost"
        // does not.
        return name == domain ||
               (name.size() > domain.size() && name.ends_with(domain) && name[name.size() - domain.size() - 1] == '.');
    };
    if (isOrUnder("localhost")) return SpecialUseName::loopback;
    if (isOrUnder("invalid")) return SpecialUseName::nothing;
    return SpecialUseName::none;
}

Result<std::string_view> addressRangeOfText(std::string_view text) {
    // inet_pton() needs a terminated string, which a view does not promise.
    std::string copy(text);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    if (inet_pton(AF_INET, copy.c_str(), &in.sin_addr) == 1)
        return addressRange(reinterpret_cast<const sockaddr*>(&in), sizeof in);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, copy.c_str(), &in6.sin6_addr) == 1)
        return addressRange(reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
    return makeError("not an IP address: " + copy);
}

}  // namespace orvina

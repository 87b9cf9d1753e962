// Which network addresses a request may connect to. Pictures and other
// content come from hosts that a catalogue answer names, so a hostile answer
// could name a host that resolves to this machine or to the local network;
// the check is made on the address the connection is actually opened to,
// after resolution, so that a name cannot be re-pointed between a check and
// the fetch.
#pragma once

#include <string>
#include <string_view>

#include <sys/socket.h>

#include "common/base/result.h"

namespace orvina {

enum class AddressPolicy {
    any,               // the catalogue services themselves, which the listener chose
    publicOnly,        // content hosts named by an answer
    publicOrLoopback,  // the same, in a test set-up whose API itself is on loopback
};

// What kind of address this is: "loopback", "private", "link-local",
// "unique-local", "unspecified", "multicast", "reserved", or "" for a public
// (globally routed) address. IPv4 addresses mapped into IPv6 are judged as
// the IPv4 address they carry.
std::string_view addressRange(const sockaddr* address, socklen_t length);

// Whether `policy` lets a connection be opened to `address`.
bool addressAllowed(AddressPolicy policy, const sockaddr* address, socklen_t length);

// The numeric text of an address ("127.0.0.1", "fe80::1").
std::string addressText(const sockaddr* address, socklen_t length);

// Whether every address that `host` resolves to is a loopback address (a
// host that does not resolve is not). An address written out, "localhost"
// and the names under it are judged without asking a resolver; any other
// name is looked up, which may wait for the resolver's own time limit, so
// this is never called on the main thread. Used to recognise a test set-up
// in which the API address is overridden to this machine.
bool resolvesToLoopback(const std::string& host);

// The names set aside for special use that are answered without a resolver
// (RFC 6761): "localhost" and the names under it are this machine, whatever
// the hosts file says or lacks; "invalid" and the names under it are no host.
enum class SpecialUseName { none, loopback, nothing };
SpecialUseName specialUseName(std::string_view host);

// An IP address written as text ("10.0.0.1", "::1"), judged as above; an
// error for text that is not an address.
Result<std::string_view> addressRangeOfText(std::string_view text);

}  // namespace orvina

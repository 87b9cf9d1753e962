// Reads of an exact number of bytes, the loops every partial read needs in
// one place: from a file at an offset (a read that ends early only at the
// end of the file or on an error), and from a socket, with or without a
// deadline. A signal's interruption is retried.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvina {

// Up to `size` bytes of `fd` from `offset` on, into `into`: how many were read.
std::size_t readAt(int fd, std::uint64_t offset, char* into, std::size_t size);

// The same as a string, as long as what was read.
std::string readAt(int fd, std::uint64_t offset, std::size_t size);

enum class Received { all, closed, timedOut };

// Exactly `size` bytes from the socket `fd` into `into`, waiting as long as
// they take, or with a `deadline` no longer than it. `closed` when the other
// end closed first or the socket failed.
Received receiveExactly(int fd, char* into, std::size_t size,
                        std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace orvina

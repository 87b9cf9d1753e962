/*
 * Loops over pread and recv until the wanted count is reached, since either call may return fewer
 * bytes than asked. File reads report how far they got, while socket reads report only the
 * outcome.
 */
#include "common/base/exact_read.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace orvina {

std::size_t readAt(int fd, std::uint64_t offset, char* into, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size) {
        // pread leaves the descriptor's own position untouched.
        ssize_t count = ::pread(fd, into + filled, size - filled, static_cast<off_t>(offset + filled));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    return filled;
}

std::string readAt(int fd, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    bytes.resize(readAt(fd, offset, bytes.data(), size));
    return bytes;
}

Received receiveExactly(int fd, char* into, std::size_t size,
                        std::optional<std::chrono::steady_clock::time_point> deadline) {
    using Clock = std::chrono::steady_clock;
    std::size_t filled = 0;
    while (filled < size) {
        int flags = 0;
        if (deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            // The cast drops fractions, so less than a millisecond left already counts as timed
            // out.
            if (left <= 0) return Received::timedOut;
            pollfd waiting{fd, POLLIN, 0};
            // A wait is capped at 60 seconds, which also keeps the value within int; a later
            // deadline just goes round the loop again.
            int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left, 60'000)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return Received::closed;
            if (ready == 0) continue;
            // Readiness can prove false, and a blocking recv would then outlast the deadline;
            // EAGAIN leads back to poll instead.
            flags = MSG_DONTWAIT;
        }
        ssize_t count = ::recv(fd, into + filled, size - filled, flags);
        if (count < 0 && (errno == EINTR || (deadline && errno == EAGAIN))) continue;
        if (count <= 0) return Received::closed;
        filled += static_cast<std::size_t>(count);
    }
    return Received::all;
}

}  // namespace orvina

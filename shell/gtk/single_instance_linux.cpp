// The lock is an abstract Unix socket whose name is derived from the
// application id and the library folder: binding it is atomic, it needs no
// file and no session bus, and it vanishes with the process that holds it.
#include "shell/single_instance.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "common/base/digest.h"
#include "common/base/worker_pool.h"
#include "shell/instance_handover.h"

namespace orvina::shell {

namespace {

std::string socketName(const std::string& applicationId, const std::string& scope) {
    // The first 16 bytes of the scope's digest keep the name well within a socket address.
    return applicationId + "." + sha256Hex(scope).substr(0, 32);
}

socklen_t abstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);  // leading NUL: abstract namespace
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

// The whole message of a later launch (it closes its end when done), read
// for at most a moment and up to maxHandOverBytes; whether it came from a
// process of this user.
std::string readHandOver(int client, bool& sameUser) {
    ucred peer{};
    socklen_t size = sizeof peer;
    sameUser = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    timeval patience{2, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    std::string message;
    char buffer[4096];
    while (message.size() < maxHandOverBytes) {
        ssize_t count = ::read(client, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        message.append(buffer, static_cast<std::size_t>(count));
    }
    return message;
}

class AbstractSocketLock final : public InstanceLock {
public:
    explicit AbstractSocketLock(int fd) : fd_(fd) {}
    ~AbstractSocketLock() override {
        // The listener thread is detached and lives as long as the process.
    }

    void listen(std::function<void()> onActivate, std::function<void(std::vector<std::string>)> onOpen) override {
        if (::listen(fd_, 8) != 0) return;
        int fd = fd_;
        // Without the thread a second launch finds no listener and starts on
        // its own, which is no worse than having no lock.
        (void)startDetachedThread([fd, onActivate = std::move(onActivate), onOpen = std::move(onOpen)] {
            for (;;) {
                int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                bool sameUser = false;
                std::string message = readHandOver(client, sameUser);
                ::close(client);
                if (!asksToActivate(message)) continue;
                onActivate();
                // Anyone on the machine can reach an abstract socket: only the
                // listener's own user may have files opened.
                if (!onOpen || !sameUser) continue;
                if (auto paths = handedOverPaths(message); !paths.empty()) onOpen(std::move(paths));
            }
        });
    }

private:
    int fd_;
};

}  // namespace

Result<InstanceClaim> claimInstance(const std::string& applicationId, const std::string& scope,
                                    const std::vector<std::string>& openPaths) {
    sockaddr_un address;
    socklen_t length = abstractAddress(socketName(applicationId, scope), address);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return systemError("socket", "instance lock", errno);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
        InstanceClaim claim;
        claim.lock = std::make_unique<AbstractSocketLock>(fd);
        return claim;
    }
    int bindError = errno;
    ::close(fd);
    if (bindError != EADDRINUSE) return systemError("bind", "instance lock", bindError);

    // Another instance holds the lock: ask it to come forward. It may be
    // starting and not listen yet, so try for a moment.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client < 0) return systemError("socket", "instance lock", errno);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0) {
            const std::string message = handOverMessage(openPaths);
            bool written = true;
            for (std::size_t sent = 0; sent < message.size() && written;) {
                ssize_t count = ::write(client, message.data() + sent, message.size() - sent);
                if (count < 0 && errno == EINTR) continue;
                written = count > 0;
                if (written) sent += static_cast<std::size_t>(count);
            }
            ::close(client);
            if (written) {
                InstanceClaim claim;
                claim.handedOver = true;
                return claim;
            }
        } else {
            ::close(client);
        }
        ::usleep(100 * 1000);
    }
    return makeError("another instance holds the library but does not answer");
}

}  // namespace orvina::shell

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

class AbstractSocketLock final : public InstanceLock {
public:
    explicit AbstractSocketLock(int fd) : fd_(fd) {}
    ~AbstractSocketLock() override {
        // The listener thread is detached and lives as long as the process.
    }

    void listen(std::function<void()> onActivate) override {
        if (::listen(fd_, 8) != 0) return;
        int fd = fd_;
        // Without the thread a second launch finds no listener and starts on
        // its own, which is no worse than having no lock.
        (void)startDetachedThread([fd, onActivate = std::move(onActivate)] {
            for (;;) {
                int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                char buffer[64];
                ssize_t count = ::read(client, buffer, sizeof buffer);
                ::close(client);
                if (count > 0 && std::strncmp(buffer, "activate", 8) == 0) onActivate();
            }
        });
    }

private:
    int fd_;
};

}  // namespace

Result<InstanceClaim> claimInstance(const std::string& applicationId, const std::string& scope) {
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
            static const char message[] = "activate\n";
            ssize_t written = ::write(client, message, sizeof message - 1);
            ::close(client);
            if (written > 0) {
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

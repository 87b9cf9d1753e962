// Which process owns a library is decided by the folder's own lock
// (folder_lock.h), which every spelling of the folder and every namespace
// that sees it shares. The owner then listens on an abstract Unix socket
// whose name is derived from the application id and the folder's real path,
// through which a later launch asks it to come forward: binding it is atomic,
// it needs no file and no session bus, and it vanishes with the process.
#include "shell/single_instance.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/base/digest.h"
#include "common/base/worker_pool.h"
#include "shell/folder_lock.h"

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
    AbstractSocketLock(int fd, FileDescriptor folderLock) : fd_(fd) {
        // Held as long as the process, like the listener thread (which is
        // detached): the library may still be written on the way out after
        // the shell has returned, and the process's end releases the lock
        // however it comes.
        static std::vector<FileDescriptor> heldToTheEnd;
        heldToTheEnd.push_back(std::move(folderLock));
    }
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
    auto folder = claimFolder(scope);
    if (!folder.ok()) return wrapError("instance lock", folder.error());
    sockaddr_un address;
    socklen_t length = abstractAddress(socketName(applicationId, folder.value().realFolder), address);

    if (folder.value().owned()) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return systemError("socket", "instance lock", errno);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
            InstanceClaim claim;
            claim.lock = std::make_unique<AbstractSocketLock>(fd, std::move(folder.value().lock));
            return claim;
        }
        int bindError = errno;
        ::close(fd);
        if (bindError != EADDRINUSE) return systemError("bind", "instance lock", bindError);
        // The socket without the folder's lock: an Orvina that takes no such
        // lock runs on this library. It is asked to come forward, as below.
    }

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
    // Its socket cannot be reached from here when it runs in another
    // network namespace (abstract sockets belong to one), while the folder's
    // lock reaches across.
    return makeError("the library " + folder.value().realFolder +
                     " is open in another Orvina that does not answer (it may run in another network namespace)");
}

}  // namespace orvina::shell

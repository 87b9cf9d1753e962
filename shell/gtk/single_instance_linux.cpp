// Which process owns a library is decided by the folder's own lock
// (folder_lock.h), which every spelling of the folder and every namespace
// that sees it shares. The owner then listens on an abstract Unix socket
// whose name is derived from the application id and the folder's real path,
// through which a later launch asks it to come forward: binding it is atomic,
// it needs no file and no session bus, and it vanishes with the process.
#include "shell/single_instance.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/base/digest.h"
#include "common/base/worker_pool.h"
#include "shell/activation.h"
#include "shell/folder_lock.h"
#include "shell/instance_handover.h"

namespace orvina::shell {

namespace {

std::string socketName(const std::string& applicationId, const std::string& scope) {
    // The first 16 bytes of the scope's digest keep the name well within a socket address.
    return applicationId + "." + sha256Hex(scope).substr(0, 32);
}

// How long either end waits for the other's line: a later launch that
// stalls must not hold up the listener, nor a busy instance the launch.
constexpr int lineWaitMilliseconds = 2000;
// How long a later launch waits for a closing instance to go.
constexpr int closingWaitMilliseconds = 10000;
constexpr int retryMilliseconds = 100;

void limitWaits(int fd) {
    timeval limit{lineWaitMilliseconds / 1000, (lineWaitMilliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

// One line from `fd`, without its end: up to the line end, the other end
// closing or the length limit; nullopt on an error or when the wait runs out.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char character = 0;
    while (line.size() <= maxActivationTokenLength + 16) {
        ssize_t count = ::read(fd, &character, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0 || character == '\n') break;
        line += character;
    }
    return line;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t count = ::write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// The open lines a later launch sends after its activation line, up to the
// empty line that ends them (or the other end closing, or the length limit),
// and whether they come from a process of this user: anyone on the machine
// can reach an abstract socket, but only the listener's own user may have
// files opened.
std::string readOpenLines(int fd, bool& sameUser) {
    ucred peer{};
    socklen_t size = sizeof peer;
    sameUser = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
    std::string lines;
    char buffer[4096];
    while (lines.size() < maxHandOverBytes && !(lines == "\n" || lines.ends_with("\n\n"))) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        lines.append(buffer, static_cast<std::size_t>(count));
    }
    return lines;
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

    void listen(std::function<bool(const std::string& token)> onActivate,
                std::function<void(std::vector<std::string>)> onOpen) override {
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
                limitWaits(client);
                auto line = readLine(client);
                auto token = line ? parseActivationRequest(*line) : std::nullopt;
                if (!token) {
                    ::close(client);
                    continue;
                }
                bool sameUser = false;
                std::vector<std::string> paths = handedOverPaths(readOpenLines(client, sameUser));
                const bool shown = onActivate(*token);
                (void)writeAll(client, shown ? activationShown : activationClosing);
                ::close(client);
                // A closing instance leaves the files to the later launch, which starts afresh.
                if (shown && sameUser && onOpen && !paths.empty()) onOpen(std::move(paths));
            }
        });
    }

private:
    int fd_;
};

// What the instance holding the lock made of a request.
enum class Handover { shown, closing, unanswered };

Handover askToActivate(const sockaddr_un& address, socklen_t length, const std::string& token,
                       const std::vector<std::string>& openPaths) {
    int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) return Handover::unanswered;
    Handover outcome = Handover::unanswered;
    if (::connect(client, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        limitWaits(client);
        if (writeAll(client, activationRequest(token) + openLines(openPaths))) {
            // An instance that closes the line without an answer took the
            // request; one that never answers is no better than none.
            auto answer = readLine(client);
            if (answer) outcome = *answer + "\n" == activationClosing ? Handover::closing : Handover::shown;
        }
    }
    ::close(client);
    return outcome;
}

}  // namespace

Result<InstanceClaim> claimInstance(const std::string& applicationId, const std::string& scope,
                                    const std::string& token, const std::vector<std::string>& openPaths) {
    auto folder = claimFolder(scope);
    if (!folder.ok()) return wrapError("instance lock", folder.error());
    sockaddr_un address;
    socklen_t length = abstractAddress(socketName(applicationId, folder.value().realFolder), address);

    // Another instance may hold the lock while it starts (and does not listen
    // yet) or while it closes: try again for a while.
    int waited = 0;
    for (;;) {
        // A closing instance lets go of the folder's lock as its process ends.
        if (!folder.value().owned()) {
            if (auto again = claimFolder(scope); again.ok() && again.value().owned()) folder = std::move(again);
        }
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
            // The socket without the folder's lock: an Orvina that takes no
            // such lock runs on this library. It is asked to come forward.
        }

        Handover handover = askToActivate(address, length, token, openPaths);
        if (handover == Handover::shown) {
            InstanceClaim claim;
            claim.handedOver = true;
            return claim;
        }
        if (waited >= closingWaitMilliseconds) break;
        ::usleep(retryMilliseconds * 1000);
        waited += retryMilliseconds;
    }
    // Its socket cannot be reached from here when it runs in another
    // network namespace (abstract sockets belong to one), while the folder's
    // lock reaches across.
    return makeError("the library " + folder.value().realFolder +
                     " is open in another Orvina that does not answer (it may run in another network namespace)");
}

}  // namespace orvina::shell

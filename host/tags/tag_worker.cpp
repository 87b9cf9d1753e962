#include "host/tags/tag_worker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/base/exact_read.h"
#include "common/base/file_util.h"
#include "host/tags/gst_tag_reader.h"
#include "host/tags/tag_worker_protocol.h"
#include "host/tags/tag_worker_sandbox.h"

extern char** environ;

namespace orvina {

namespace {

using Clock = std::chrono::steady_clock;

// The descriptor the helper finds its end of the socket pair on.
constexpr int helperSocketFd = 3;

constexpr const char* tagReaderNotFound = "tag reader not found";

// The folder of the running executable, or empty.
std::string executableFolder() {
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string folder(self, static_cast<std::size_t>(length));
    folder.erase(folder.find_last_of('/'));
    return folder;
}

// "/usr/bin/../libexec/orvina" → "/usr/libexec/orvina", for messages.
std::string withoutUpLevels(std::string path) {
    for (std::size_t up; (up = path.find("/../")) != std::string::npos && up > 0;) {
        std::size_t parent = path.rfind('/', up - 1);
        if (parent == std::string::npos) break;
        path.erase(parent, up + 3 - parent);
    }
    return path;
}

std::vector<std::string> tagWorkerCandidates(const std::string& folder) {
    return {folder + "/" + tagWorkerName, folder + "/../libexec/orvina/" + tagWorkerName};
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string describeEnd(int status) {
    if (WIFSIGNALED(status)) return "tag reader ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "tag reader exited with status " + std::to_string(WEXITSTATUS(status));
    return "tag reader ended";
}

// Reads exactly `size` bytes before `deadline`; errors name what went wrong.
Result<void> readFully(int fd, char* into, std::size_t size, Clock::time_point deadline) {
    switch (receiveExactly(fd, into, size, deadline)) {
        case Received::all: return success();
        case Received::timedOut: return makeError("tag reader gave no answer in time");
        case Received::closed: break;
    }
    return makeError("tag reader closed");
}

Result<void> sendWithDescriptor(int socket, const std::string& frame, int fd) {
    // The descriptor rides on the first part of the frame.
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{const_cast<char*>(frame.data()), frame.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    ssize_t sent;
    do {
        // MSG_NOSIGNAL: a helper that died must not take this process along by SIGPIPE.
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return systemError(errno);
    std::size_t done = static_cast<std::size_t>(sent);
    while (done < frame.size()) {
        ssize_t more = ::send(socket, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (more < 0 && errno == EINTR) continue;
        if (more < 0) return systemError(errno);
        done += static_cast<std::size_t>(more);
    }
    return success();
}

}  // namespace

TagWorker::TagWorker(std::string executable, TagWorkerOptions options, std::vector<std::string> arguments)
    : executable_(std::move(executable)), options_(options), arguments_(std::move(arguments)) {}

TagWorker::~TagWorker() {
    std::lock_guard lock(mu_);
    stop();
}

pid_t TagWorker::helperProcess() const {
    std::lock_guard lock(mu_);
    return pid_;
}

Result<void> TagWorker::start() {
    if (executable_.empty() || !isExecutableFile(executable_)) return makeError(tagReaderNotFound);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return systemError("socketpair", "", errno);
    int ours = ends[0];
    int theirs = ends[1];
    // dup2 onto the same number would keep close-on-exec set.
    if (theirs == helperSocketFd) {
        int moved = ::fcntl(theirs, F_DUPFD_CLOEXEC, helperSocketFd + 1);
        ::close(theirs);
        if (moved < 0) {
            ::close(ours);
            return systemError("fcntl", "", errno);
        }
        theirs = moved;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, helperSocketFd);
    // The helper starts with default signal handling and nothing blocked,
    // whatever the threads of this process have set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> arguments{const_cast<char*>(tagWorkerName)};
    for (const std::string& argument : arguments_) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, executable_.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(theirs);
    if (spawned != 0) {
        ::close(ours);
        return systemError("start", executable_, spawned);
    }
    pid_ = pid;
    socket_ = ours;
    return success();
}

void TagWorker::stop() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
}

void TagWorker::reapIfEnded() {
    if (pid_ <= 0) return;
    // A helper that ended since the last file (killed from outside, say)
    // is replaced before the next file is handed over.
    int status = 0;
    pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_ || (ended < 0 && errno == ECHILD)) {
        ::close(socket_);
        socket_ = -1;
        pid_ = -1;
    }
}

Result<void> TagWorker::ready() {
    {
        std::lock_guard lock(mu_);
        reapIfEnded();
        if (pid_ > 0) return success();
        if (executable_.empty() || !isExecutableFile(executable_)) {
            std::string named = executable_.empty() ? std::string(tagWorkerName) + " is missing from " + tagWorkerPlaces()
                                                    : executable_ + " is missing";
            return makeError("cannot read tags: the tag reader " + named);
        }
    }
    // An empty file: any answer, "no tags" included, shows that the helper
    // starts, confines itself and speaks the protocol.
    FileDescriptor empty(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (empty.get() < 0) return systemError("open", "/dev/null", errno);
    auto answered = read(empty.get(), 0, TagRead::song);
    std::lock_guard lock(mu_);
    if (pid_ > 0) return success();
    std::string cause = answered.ok() ? "it gave no answer" : answered.error().message;
    return makeError("cannot read tags: the tag reader " + executable_ + " does not work (" + cause + ")");
}

Result<TagInfo> TagWorker::read(int fd, std::size_t maxPictureBytes, TagRead what) {
    if (fd < 0) return makeError("no tags");
    std::lock_guard lock(mu_);
    reapIfEnded();
    if (pid_ < 0) {
        auto started = start();
        if (!started.ok()) return wrapError("tag reader", started.error());
    }
    Exchange answer = exchange(fd, maxPictureBytes, what);
    if (answer.helperFailed) {
        // The helper is in an unknown state. One that closed or crashed is
        // reaped as it is, and its end is the reason; one still running
        // (late, or talking nonsense) is killed first.
        ::close(socket_);
        socket_ = -1;
        int status = 0;
        pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        // A helper that closed its end is on its way out; give it a moment to
        // finish so that the reason can be its real end.
        for (int wait = 0; ended == 0 && answer.closed && wait < 50; ++wait) {
            ::usleep(10'000);
            ended = ::waitpid(pid_, &status, WNOHANG);
        }
        if (ended == 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        } else if (ended == pid_ && answer.closed) {
            answer.tags = makeError(describeEnd(status));
        }
        pid_ = -1;
    }
    return std::move(answer.tags);
}

TagWorker::Exchange TagWorker::exchange(int fd, std::size_t maxPictureBytes, TagRead what) {
    const auto deadline = Clock::now() + options_.deadline;
    auto failed = [](const Error& error, bool closed) { return Exchange{error, true, closed}; };
    auto sent = sendWithDescriptor(socket_, tagworker::encodeFrame(tagworker::tagRequest(maxPictureBytes, what)), fd);
    if (!sent.ok()) return failed(makeError("tag reader closed"), true);
    char prefix[4];
    if (auto got = readFully(socket_, prefix, sizeof prefix, deadline); !got.ok())
        return failed(got.error(), got.error().message == "tag reader closed");
    auto length = tagworker::frameLength(std::string_view(prefix, sizeof prefix));
    if (!length.ok()) return failed(makeError("tag reader sent a malformed answer"), false);
    std::string body(length.value(), '\0');
    if (auto got = readFully(socket_, body.data(), body.size(), deadline); !got.ok())
        return failed(got.error(), got.error().message == "tag reader closed");
    auto fields = tagworker::decodeFrameBody(body);
    if (!fields.ok()) return failed(makeError("tag reader sent a malformed answer"), false);
    Exchange answer{tagworker::tagsOf(fields.value()), false, false};
    if (answer.tags.ok() && answer.tags.value().picture.size() > maxPictureBytes) answer.tags.value().picture.clear();
    return answer;
}

std::string locateTagWorker() {
    if (const char* chosen = std::getenv("ORVINA_TAG_READER"); chosen && *chosen) return chosen;
    std::string folder = executableFolder();
    if (folder.empty()) return {};
    for (const std::string& candidate : tagWorkerCandidates(folder)) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

std::string tagWorkerPlaces() {
    if (const char* chosen = std::getenv("ORVINA_TAG_READER"); chosen && *chosen) return chosen;
    std::string folder = executableFolder();
    if (folder.empty()) return "beside the program";
    std::string places;
    for (const std::string& candidate : tagWorkerCandidates(folder)) {
        std::string place = withoutUpLevels(candidate);
        place.erase(place.find_last_of('/'));
        places += (places.empty() ? "" : " and ") + place;
    }
    return places;
}

namespace {

// Made on first use and kept for the life of the process.
TagWorker& processTagWorker() {
    static TagWorker worker(locateTagWorker());
    return worker;
}

TagWorker& processGStreamerWorker() {
    static TagWorker worker(locateTagWorker(), {}, {tagworker::gstreamerArgument});
    return worker;
}

}  // namespace

Result<void> tagReaderReady() { return processTagWorker().ready(); }

// Every error the worker makes of a helper's failure begins so; the
// parser's own ("no tags", "tags nested too deeply") never do.
bool isTagReaderFailure(const Error& error) { return error.message.starts_with("tag reader"); }

Result<TagInfo> readTags(int fd, std::size_t maxPictureBytes, TagRead what) {
    if (isGStreamerFile(fd)) return processGStreamerWorker().read(fd, maxPictureBytes, what);
    return processTagWorker().read(fd, maxPictureBytes, what);
}

}  // namespace orvina

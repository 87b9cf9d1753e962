/*
 * Runs a Python HTTPS server as a child process for tests, and offers a bare listening socket
 * beside it. start() spawns the script, waits for its "ready PORT" line on a pipe, and keeps the
 * port for the addresses handed to clients. Test and server share a temporary folder: bodies are
 * written into it and the request log is read back from it. The destructor ends the child and then
 * removes the folder.
 */
#include "tests/support/tls_test_server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvina::testing {

namespace {

// The build gives the tests' source folder: this library is compiled in one
// folder and its suites run in others, so __FILE__ may be relative to neither.
std::string serverScript() { return (std::filesystem::path(ORVINA_TESTS_SOURCE_DIR) / "tls" / "tls_server.py").string(); }

// The bare name is looked up on PATH by posix_spawnp.
std::string python() { return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

std::string makeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvina-catalogue-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace

// Returns null and fills `failure` when a step fails; the half-built object's destructor then
// cleans up whatever was already made.
std::unique_ptr<TlsTestServer> TlsTestServer::start(std::string& failure) {
    std::unique_ptr<TlsTestServer> server(new TlsTestServer());
    server->folder_ = makeTemporaryFolder();
    if (server->folder_.empty()) {
        failure = "could not make a temporary folder";
        return nullptr;
    }

    int output[2];
    if (::pipe(output) != 0) {
        failure = "pipe failed";
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, which carries the ready line.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string interpreter = python();
    std::string script = serverScript();
    std::vector<char*> arguments = {interpreter.data(), script.data(), const_cast<char*>("--dir"),
                                    server->folder_.data(), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, interpreter.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        failure = "could not start " + script;
        return nullptr;
    }
    // Stored before the wait, so that a server that never gets ready is still killed when this
    // function returns null.
    server->pid_ = pid;

    std::string line;
    // One deadline serves all rounds: each poll gets only the time left, so output arriving in
    // pieces cannot prolong the wait.
    auto deadline = std::chrono::steady_clock::now() + serverStartLimit;
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd poller{output[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&poller, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        ssize_t count = ::read(output[0], buffer, sizeof buffer);
        // Zero means the child has closed its output, for instance by exiting early; this shows
        // only because the parent closed its own write end after spawning.
        if (count <= 0) break;
        line.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(output[0]);
    if (!line.starts_with("ready ")) {
        failure = "the test server did not start: " + line;
        return nullptr;
    }
    // Skips the 6 characters of "ready "; atoi stops at the newline, so "ready 40123" gives 40123.
    server->port_ = std::atoi(line.c_str() + 6);
    return server;
}

TlsTestServer::~TlsTestServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // By now the child has been killed and reaped, so it cannot write into the folder during
    // removal. The error code keeps a failure from throwing out of the destructor.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

std::string TlsTestServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string TlsTestServer::connectEverything() const { return "::127.0.0.1:" + std::to_string(port_); }

void TlsTestServer::writeBody(const std::string& name, const std::string& bytes) const {
    // The temporary stream closes at the end of the statement, so a later reader finds the new
    // bytes in place of any earlier body.
    std::ofstream(folder_ + "/bodies/" + name, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<nlohmann::json> TlsTestServer::requests() const {
    std::vector<nlohmann::json> list;
    std::ifstream log(folder_ + "/requests.log");
    for (std::string line; std::getline(log, line);) {
        // parse throws on a line that is not whole JSON; a missing log gives an empty list.
        if (!line.empty()) list.push_back(nlohmann::json::parse(line));
    }
    return list;
}

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back; port_ is set
// only when each step succeeds. The kernel completes connections up to the backlog, but nothing
// here accepts them, so a client connects and gets no answer.
SilentListener::SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(fd_, 16) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace orvina::testing

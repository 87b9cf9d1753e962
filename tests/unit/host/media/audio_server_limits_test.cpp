// The loopback audio server under connections that ask for nothing: any
// local process can open them without the token. They are closed at their
// deadlines, one client's flood costs it its own oldest idle connections and
// no one else's, and neither a thousand held connections nor a process out
// of descriptors keeps a player's request from being answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/media/audio_server.h"
#include "host/media/media_serving.h"
#include "tests/unit/host/media/media_test_support.h"

namespace orvina {
namespace {

using namespace std::chrono_literals;
using testing::BaseUrl;
using testing::networkTimeout;
using testing::parseBaseUrl;
using testing::patternBytes;
using testing::RawConnection;
using testing::RawResponse;
using testing::TemporaryFolder;
using testing::writeFile;

const std::string trackId(64, 'a');
constexpr int heldConnections = 1000;
// How long a connection the server should keep is watched for a close.
constexpr auto stillOpenWatch = 300ms;

bool stopWithin(AudioServer& server, std::chrono::seconds limit) {
    auto stopped = std::async(std::launch::async, [&server] { server.running.reset(); });
    return stopped.wait_for(limit) == std::future_status::ready;
}

std::size_t openDescriptors() {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Lowers this process's soft limit on open files for the life of the object.
class OpenFileLimit {
public:
    explicit OpenFileLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered{std::min(soft, saved_.rlim_max), saved_.rlim_max};
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

// Another process that opens `count` connections to the port (without
// waiting for each to be accepted) and holds them until it is stopped: a
// local process starving the server, with descriptors of its own.
class ConnectionHolder {
public:
    ConnectionHolder(int port, int count) {
        int ready[2], release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here: the parent has threads running.
            ::close(ready[0]);
            ::close(release[1]);
            rlimit limit{};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &limit);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            for (int i = 0; i < count; ++i) {
                int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                if (fd >= 0) (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            }
            char done = 1;
            (void)::write(ready[1], &done, 1);
            (void)::read(release[0], &done, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char done = 0;
        opened_ = pid_ > 0 && ::read(ready[0], &done, 1) == 1;
        ::close(ready[0]);
    }
    ~ConnectionHolder() { stop(); }
    bool opened() const { return opened_; }
    void stop() {
        if (release_ >= 0) ::close(release_);
        release_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool opened_ = false;
};

class AudioServerUnderLoad : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::unique_ptr<LibraryFolder> library;
    // Larger than the sockets' buffers, so that a reader who stops reading
    // keeps its response going.
    std::string audio = patternBytes(16 << 20);
    AudioServer server;
    BaseUrl base;
    std::string host;

    void start(AudioServerLimits limits) {
        auto opened = openLibrary(folder.path());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        library = std::move(opened.value());
        writeFile(folder.file(trackId + ".mp3"), audio);
        (void)library->tracks.append(Track{trackId, "Song", "", "", ".mp3", ""});
        auto started =
            startAudioServer([this](const http::Request& r) { return serveMedia(*library, r); }, {}, limits);
        ASSERT_TRUE(started.ok()) << started.error().message;
        server = started.value();
        base = parseBaseUrl(server.baseUrl);
        host = "127.0.0.1:" + std::to_string(base.port);
    }
    void TearDown() override {
        if (server.running) {
            EXPECT_TRUE(stopWithin(server, networkTimeout));
        }
    }

    std::string rangeRequest(std::size_t from, std::size_t to) const {
        return "GET /" + base.token + "/local/track/" + trackId + " HTTP/1.1\r\nHost: " + host +
               "\r\nRange: bytes=" + std::to_string(from) + "-" + std::to_string(to) + "\r\n\r\n";
    }

    // A player's seek on `connection`: the range arrives whole.
    void expectRange(RawConnection& connection, std::size_t from, std::size_t to) {
        ASSERT_TRUE(connection.connected());
        ASSERT_TRUE(connection.send(rangeRequest(from, to)));
        RawResponse head = testing::parseResponse(connection.receiveHeaders());
        ASSERT_EQ(head.status, 206);
        EXPECT_TRUE(connection.receive(to - from + 1) == audio.substr(from, to - from + 1));
    }
};

TEST_F(AudioServerUnderLoad, IdleConnectionsAreClosedAtTheirDeadlines) {
    AudioServerLimits limits;
    limits.headDeadline = 300ms;
    limits.idleDeadline = 900ms;
    start(limits);
    RawConnection silent(base.port);
    RawConnection halfAHead(base.port);
    ASSERT_TRUE(halfAHead.send("GET /" + base.token + "/local/tra"));
    RawConnection kept(base.port);
    expectRange(kept, 0, 99);

    // The two without a whole head go at the head's deadline; the one that
    // was answered is kept past it, for its next request, until the idle one.
    EXPECT_TRUE(silent.closedByServer(networkTimeout));
    EXPECT_TRUE(halfAHead.closedByServer(networkTimeout));
    EXPECT_FALSE(kept.closedByServer(stillOpenWatch));
    expectRange(kept, 100, 199);
    EXPECT_TRUE(kept.closedByServer(networkTimeout));
}

TEST_F(AudioServerUnderLoad, ARequestWithoutTheTokenEndsItsConnectionAtOnce) {
    start({});
    RawConnection stranger(base.port);
    ASSERT_TRUE(stranger.send("GET /local/track/" + trackId + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
    RawResponse answer = testing::parseResponse(stranger.receiveHeaders());
    EXPECT_EQ(answer.status, 404);
    EXPECT_TRUE(stranger.closedByServer(1s));
}

TEST_F(AudioServerUnderLoad, ABusyResponseOutlivesEveryDeadline) {
    AudioServerLimits limits;
    limits.headDeadline = limits.idleDeadline = 200ms;
    start(limits);
    RawConnection reader(base.port);
    ASSERT_TRUE(reader.send("GET /" + base.token + "/local/track/" + trackId + " HTTP/1.1\r\nHost: " + host +
                            "\r\n\r\n"));
    ASSERT_EQ(testing::parseResponse(reader.receiveHeaders()).status, 200);
    // A paused player reads nothing for a while, then goes on to the end.
    std::this_thread::sleep_for(4 * limits.idleDeadline);
    std::string body = reader.takeBuffered();
    body += reader.receive(audio.size() - body.size());
    EXPECT_TRUE(body == audio) << body.size() << " bytes";
}

TEST_F(AudioServerUnderLoad, AClientPastItsCapLosesItsOwnOldestIdleConnectionsFirst) {
    AudioServerLimits limits;
    limits.perClient = 6;
    start(limits);
    RawConnection other(base.port, "127.0.0.2");
    ASSERT_TRUE(other.connected()) << "no second loopback address";
    RawConnection busy(base.port);
    ASSERT_TRUE(busy.send("GET /" + base.token + "/local/track/" + trackId + " HTTP/1.1\r\nHost: " + host +
                          "\r\n\r\n"));
    ASSERT_EQ(testing::parseResponse(busy.receiveHeaders()).status, 200);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<RawConnection>(base.port));
        // Each is accepted before the next arrives, so that their ages are known.
        std::this_thread::sleep_for(20ms);
    }
    // 1 busy + 8 idle from 127.0.0.1 against a cap of 6: the three oldest idle go.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(idle[i]->closedByServer(networkTimeout)) << i;
    for (int i = 3; i < 8; ++i) EXPECT_FALSE(idle[i]->closedByServer(stillOpenWatch)) << i;
    EXPECT_FALSE(other.closedByServer(stillOpenWatch));
    std::string body = busy.takeBuffered();
    body += busy.receive(audio.size() - body.size());
    EXPECT_TRUE(body == audio);
    expectRange(*idle[7], 0, 9);
}

// A thousand connections held by another local process, in a process whose
// descriptors are few (as under the usual limit of 1,024 with the web view's
// own): a player's seek, from the same address, is still answered, during
// the flood and after it.
TEST_F(AudioServerUnderLoad, AThousandHeldConnectionsLeavePlaybackGoing) {
    start({});
    OpenFileLimit few(openDescriptors() + 96);
    ConnectionHolder holder(base.port, heldConnections);
    ASSERT_TRUE(holder.opened());
    {
        RawConnection player(base.port);
        expectRange(player, 1000, 1999);
        expectRange(player, 500000, 565535);
    }
    holder.stop();
    RawConnection after(base.port);
    expectRange(after, 0, 1);
}

// With the caps lifted, the flood takes every descriptor the process has:
// accepts fail until some are free again, and then accepting goes on.
TEST_F(AudioServerUnderLoad, AcceptingResumesOnceDescriptorsAreFreeAgain) {
    AudioServerLimits limits;
    limits.perClient = limits.total = 100000;
    start(limits);
    {
        OpenFileLimit few(openDescriptors() + 24);
        ConnectionHolder holder(base.port, 300);
        ASSERT_TRUE(holder.opened());
        // Time for the server to take what it can and fail to take more.
        std::this_thread::sleep_for(500ms);
        holder.stop();
    }
    RawConnection after(base.port);
    expectRange(after, 0, 1);
}

}  // namespace
}  // namespace orvina

// The loopback audio server over a real socket: who gets in, what the
// handler sees, exact lengths, concurrency, streaming and shutdown.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/media/audio_server.h"
#include "host/media/media_serving.h"
#include "tests/unit/host/media/media_test_support.h"

namespace orvina {
namespace {

using namespace std::chrono_literals;
using testing::BaseUrl;
using testing::roundTrip;
using testing::networkTimeout;
using testing::parseBaseUrl;
using testing::patternBytes;
using testing::RawConnection;
using testing::RawResponse;
using testing::TemporaryFolder;
using testing::writeFile;

// Drives the audio server through real sockets and compares status, headers and body bytes with
// content the test can recompute. The fixture serves one track file from a temporary library
// through serveMedia, while the standalone tests supply their own handlers to watch paths,
// threads, pacing and failures. Each test starts a server, takes the port and token out of its
// base URL, and puts both into its requests. Handlers run on the server's threads, so what they
// share with a test is guarded by a mutex or is atomic.
const std::string trackId(64, 'e');

// An empty host leaves the Host line out, and extra must consist of whole header lines, each with
// its own CRLF. Connection: close asks the server to hang up after the answer, which is what lets
// a client read to the end of the stream.
std::string request(const std::string& method, const std::string& target, const std::string& host,
                    const std::string& extra = "") {
    std::string text = method + " " + target + " HTTP/1.1\r\n";
    if (!host.empty()) text += "Host: " + host + "\r\n";
    return text + extra + "Connection: close\r\n\r\n";
}

// Stops the server on a helper thread so that a hang fails the test instead of blocking it.
bool stopWithin(AudioServer& server, std::chrono::seconds limit) {
    auto stopped = std::async(std::launch::async, [&server] { server.running.reset(); });
    return stopped.wait_for(limit) == std::future_status::ready;
}

class AudioServerWithLibrary : public ::testing::Test {
protected:
    TemporaryFolder folder;
    std::unique_ptr<LibraryFolder> library;
    // 1 MiB is 1,048,576 bytes, so the last valid offset is 1,048,575; the range tests write these
    // numbers out.
    std::string audio = patternBytes(1 << 20);
    AudioServer server;
    BaseUrl base;
    std::string host;

    void SetUp() override {
        auto opened = openLibrary(folder.path());
        ASSERT_TRUE(opened.ok()) << opened.error().message;
        library = std::move(opened.value());
        writeFile(folder.file(trackId + ".mp3"), audio);
        // Starts from an empty list whatever opening the folder found, so that the track appended
        // next is the only one.
        library->tracks.clear();
        (void)library->tracks.append(Track{trackId, "Song", "", "", ".mp3", ""});
        // The handler keeps this and reads library on each request, so the server has to be
        // stopped before the fixture's members go away. TearDown is the place for that, since it
        // runs before they are destroyed.
        auto started = startAudioServer([this](const http::Request& r) { return serveMedia(*library, r); });
        ASSERT_TRUE(started.ok()) << started.error().message;
        server = started.value();
        base = parseBaseUrl(server.baseUrl);
        ASSERT_GT(base.port, 0) << server.baseUrl;
        // The Host value has to carry the port: the refusal cases show that the bare address is
        // turned away.
        host = "127.0.0.1:" + std::to_string(base.port);
    }
    void TearDown() override { EXPECT_TRUE(stopWithin(server, networkTimeout)); }

    std::string trackPath() const { return "/" + base.token + "/local/track/" + trackId; }
};

TEST_F(AudioServerWithLibrary, BaseUrlCarriesALongRandomToken) {
    EXPECT_EQ(server.baseUrl, "http://" + host + "/" + base.token);
    EXPECT_GE(base.token.size(), 32u);
    EXPECT_EQ(base.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A second server running at the same time must have a token of its own, which shows that the
    // token is not a constant of the program.
    auto other = startAudioServer([](const http::Request&) { return http::Response{}; });
    ASSERT_TRUE(other.ok());
    EXPECT_NE(parseBaseUrl(other.value().baseUrl).token, base.token);
    EXPECT_TRUE(stopWithin(other.value(), networkTimeout));
}

TEST_F(AudioServerWithLibrary, ServesTheWholeTrackWithItsExactLength) {
    RawResponse response = roundTrip(base.port, request("GET", trackPath(), host));
    ASSERT_TRUE(response.complete);
    EXPECT_EQ(response.status, 200);
    ASSERT_TRUE(response.header("content-length"));
    EXPECT_EQ(*response.header("content-length"), std::to_string(audio.size()));
    EXPECT_EQ(*response.header("content-type"), "audio/mpeg");
    EXPECT_EQ(*response.header("accept-ranges"), "bytes");
    EXPECT_TRUE(response.body == audio) << "body of " << response.body.size() << " bytes differs";
}

TEST_F(AudioServerWithLibrary, RangeNearTheEndGivesThoseBytes) {
    // Three spellings of the same bytes: open-ended, the last 576, and both ends given. 1,048,576
    // - 576 = 1,048,000, so all three must yield one Content-Range.
    for (const std::string range : {"bytes=1048000-", "bytes=-576", "bytes=1048000-1048575"}) {
        RawResponse response = roundTrip(base.port, request("GET", trackPath(), host, "Range: " + range + "\r\n"));
        ASSERT_TRUE(response.complete) << range;
        EXPECT_EQ(response.status, 206) << range;
        EXPECT_EQ(*response.header("content-range"), "bytes 1048000-1048575/1048576") << range;
        EXPECT_EQ(*response.header("content-length"), "576") << range;
        EXPECT_TRUE(response.body == audio.substr(1048000)) << range;
    }
}

// A player seeking while it plays drops the open-ended range it was reading and
// asks for another on a new connection; the new one must be answered whole
// however many were dropped before it.
TEST_F(AudioServerWithLibrary, AbandonedOpenRangesDoNotHoldTheNextOne) {
    for (std::size_t seek = 0; seek < 12; ++seek) {
        // Scatters the starting points without randomness: 0, 389,119, 778,238, then 1,167,357
        // wrapped to 167,357. Staying below 1,000,000 leaves at least 48,577 bytes to the end,
        // more than the 16 KiB read below.
        std::size_t from = (seek * 389119) % 1000000;
        {
            RawConnection dropped(base.port);
            ASSERT_TRUE(dropped.send("GET " + trackPath() + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=" +
                                     std::to_string(from) + "-\r\n\r\n"));
            RawResponse head = testing::parseResponse(dropped.receiveHeaders());
            ASSERT_EQ(head.status, 206) << seek;
            // Taking a little of the body makes sure that the response is under way when the
            // connection is dropped at the end of this block.
            dropped.receive(16 * 1024);
        }
        // Jumps half a MiB on, wrapping at 1,000,000: from 778,238 the next start is 302,526.
        std::size_t next = (from + 524288) % 1000000;
        RawResponse response = roundTrip(
            base.port, request("GET", trackPath(), host, "Range: bytes=" + std::to_string(next) + "-\r\n"));
        ASSERT_TRUE(response.complete) << seek;
        EXPECT_EQ(response.status, 206) << seek;
        EXPECT_EQ(*response.header("content-range"),
                  "bytes " + std::to_string(next) + "-1048575/1048576") << seek;
        EXPECT_TRUE(response.body == audio.substr(next)) << seek << ": " << response.body.size() << " bytes";
    }
}

// Ranges asked one after another on one connection are each answered on it.
TEST_F(AudioServerWithLibrary, KeepsTheConnectionForTheNextRange) {
    RawConnection connection(base.port);
    // Written out by hand because request() would add Connection: close and end the connection
    // after the first answer.
    ASSERT_TRUE(connection.send("GET " + trackPath() + " HTTP/1.1\r\nHost: " + host + "\r\nRange: bytes=0-99\r\n\r\n"));
    RawResponse first = testing::parseResponse(connection.receiveHeaders());
    ASSERT_EQ(first.status, 206);
    EXPECT_EQ(*first.header("content-length"), "100");
    // Exactly the 100 promised bytes are taken. Any left unread would be parsed as the beginning
    // of the second response.
    EXPECT_TRUE(connection.receive(100) == audio.substr(0, 100));

    // The last request does ask for a close, so that receiveAll has an end to read to.
    ASSERT_TRUE(connection.send(request("GET", trackPath(), host, "Range: bytes=5000-5099\r\n")));
    RawResponse second = testing::parseResponse(connection.receiveAll());
    ASSERT_TRUE(second.complete);
    EXPECT_EQ(second.status, 206);
    EXPECT_EQ(*second.header("content-range"), "bytes 5000-5099/1048576");
    EXPECT_TRUE(second.body == audio.substr(5000, 100));
}

TEST_F(AudioServerWithLibrary, HeadAndNotModifiedSendNoBody) {
    RawResponse head = roundTrip(base.port, request("HEAD", trackPath(), host));
    ASSERT_TRUE(head.complete);
    EXPECT_EQ(head.status, 200);
    // HEAD must announce the length a GET would have sent, although no body follows.
    EXPECT_EQ(*head.header("content-length"), std::to_string(audio.size()));
    EXPECT_EQ(*head.header("content-type"), "audio/mpeg");
    EXPECT_EQ(head.body, "");

    // A one-byte range is the cheapest way to learn the file's Last-Modified. Sending that same
    // date back means the file has not changed since, hence the 304.
    RawResponse first = roundTrip(base.port, request("GET", trackPath(), host, "Range: bytes=0-0\r\n"));
    ASSERT_TRUE(first.header("last-modified"));
    RawResponse cached = roundTrip(
        base.port, request("GET", trackPath(), host, "If-Modified-Since: " + *first.header("last-modified") + "\r\n"));
    EXPECT_EQ(cached.status, 304);
    EXPECT_EQ(cached.body, "");
}

TEST_F(AudioServerWithLibrary, RefusesRequestsWithoutTheRightTokenHostOrMethod) {
    std::string wrongToken = base.token;
    // Changes one character and always to a different one, keeping the length and the hex
    // alphabet, so that only a comparison of the whole token can tell it apart.
    wrongToken[5] = wrongToken[5] == '0' ? '1' : '0';
    const std::string rest = "/local/track/" + trackId;
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case departs from a good request in one respect. "Two hosts" repeats the right value,
    // so it is the repetition that must be refused, and the HTTP/1.0 case is written by hand
    // because it needs another version in its first line.
    const std::vector<Case> cases = {
        {"no token", request("GET", rest, host)},
        {"wrong token", request("GET", "/" + wrongToken + rest, host)},
        {"shortened token", request("GET", "/" + base.token.substr(1) + rest, host)},
        {"token without the next slash", request("GET", "/" + base.token + rest.substr(1), host)},
        {"token only", request("GET", "/" + base.token, host)},
        {"foreign host", request("GET", trackPath(), "evil.example:" + std::to_string(base.port))},
        {"localhost by name", request("GET", trackPath(), "localhost:" + std::to_string(base.port))},
        {"host without port", request("GET", trackPath(), "127.0.0.1")},
        {"two hosts", request("GET", trackPath(), host, "Host: " + host + "\r\n")},
        {"no host", "GET " + trackPath() + " HTTP/1.0\r\n\r\n"},
        {"POST", request("POST", trackPath(), host, "Content-Length: 0\r\n")},
        {"PUT", request("PUT", trackPath(), host, "Content-Length: 0\r\n")},
        {"OPTIONS", request("OPTIONS", trackPath(), host)},
        {"lower-case get", request("get", trackPath(), host)},
        {"bad escape", request("GET", trackPath() + "%zz", host)},
    };
    for (const auto& c : cases) {
        RawResponse response = roundTrip(base.port, c.text);
        ASSERT_TRUE(response.complete) << c.name;
        // The exact refusal status is left open; what counts is that it is no success, carries
        // none of the track and stays short.
        EXPECT_NE(response.status, 200) << c.name;
        EXPECT_NE(response.status, 206) << c.name;
        EXPECT_EQ(response.body.find(audio.substr(0, 64)), std::string::npos) << c.name;
        EXPECT_LT(response.body.size(), 64u) << c.name;
    }
}

// A handler that records what it is given and answers with the path.
TEST(AudioServer, HandlerGetsTheDecodedPathWithoutTokenAndTheHeaders) {
    // The handler captures these by reference on the server's threads. They are declared before
    // the server so that they are destroyed after it.
    std::mutex mu;
    std::vector<http::Request> seen;
    auto started = startAudioServer([&](const http::Request& r) {
        std::lock_guard lock(mu);
        seen.push_back(r);
        http::Response response;
        response.headers.set("Content-Type", "text/plain");
        // The handler states the length itself. Here the decoded path "/local/track/a b/c" gives
        // 18, counted after %20 and %2F have become single characters and the query has been
        // dropped.
        response.contentLength = static_cast<std::int64_t>(r.path.size());
        response.body = http::memoryBody(r.path);
        return response;
    });
    ASSERT_TRUE(started.ok());
    AudioServer server = started.value();
    BaseUrl base = parseBaseUrl(server.baseUrl);
    std::string host = "127.0.0.1:" + std::to_string(base.port);

    RawResponse response = roundTrip(
        base.port, request("GET", "/" + base.token + "/local/track/a%20b%2Fc?x=1", host, "Range: bytes=0-1\r\n"));
    EXPECT_EQ(response.status, 200) << "the server must not apply ranges of its own";
    EXPECT_EQ(response.body, "/local/track/a b/c");
    {
        std::lock_guard lock(mu);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, "GET");
        ASSERT_TRUE(seen[0].headers.get("range"));
        // The name is looked up in two spellings to show that header names match whatever their
        // case.
        EXPECT_EQ(*seen[0].headers.get("Range"), "bytes=0-1");
    }
    EXPECT_TRUE(stopWithin(server, networkTimeout));
}

TEST(AudioServer, ASlowHandlerDoesNotHoldOtherRequests) {
    std::mutex mu;
    std::condition_variable changed;
    bool release = false;
    auto started = startAudioServer([&](const http::Request& r) {
        if (r.path == "/slow") {
            std::unique_lock lock(mu);
            // The wait gives up after the network timeout, so a test that fails before the release
            // does not leave this handler waiting for good. The lock is let go while it waits.
            changed.wait_for(lock, networkTimeout, [&] { return release; });
        }
        http::Response response;
        response.contentLength = 2;
        response.body = http::memoryBody("ok");
        return response;
    });
    ASSERT_TRUE(started.ok());
    AudioServer server = started.value();
    BaseUrl base = parseBaseUrl(server.baseUrl);
    std::string host = "127.0.0.1:" + std::to_string(base.port);

    RawConnection slow(base.port);
    ASSERT_TRUE(slow.send(request("GET", "/" + base.token + "/slow", host)));
    auto begun = std::chrono::steady_clock::now();
    RawResponse fast = roundTrip(base.port, request("GET", "/" + base.token + "/fast", host));
    EXPECT_EQ(fast.body, "ok");
    // Had the fast request queued behind the slow one, it would have waited out about the whole
    // timeout; half of it separates the two outcomes clearly.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, networkTimeout / 2) << "the fast request waited";
    {
        // The flag is set under the mutex so that the change cannot fall between the handler's
        // check of it and its going to sleep, where the notification would be missed.
        std::lock_guard lock(mu);
        release = true;
    }
    changed.notify_all();
    EXPECT_EQ(testing::parseResponse(slow.receiveAll()).body, "ok");
    EXPECT_TRUE(stopWithin(server, networkTimeout));
}

// A generated body that counts how far it has been read.
class CountingBody final : public http::BodySource {
public:
    // A negative failAfter means the body never fails. The counter is held by reference and must
    // outlive the body, so the tests declare it before the server.
    CountingBody(std::int64_t size, std::atomic<std::int64_t>& produced, std::int64_t failAfter = -1)
        : size_(size), produced_(produced), failAfter_(failAfter) {}
    std::int64_t read(char* buffer, std::size_t capacity) override {
        // Checked only on entry, so a read may run past failAfter and the one after it fails. With
        // reads of 65,536 and a limit of 600,000, the tenth ends at 655,360 and the eleventh
        // returns -1.
        if (failAfter_ >= 0 && offset_ >= failAfter_) return -1;
        // At the end nothing is left, so count is 0 and that is what read returns.
        std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(capacity), size_ - offset_);
        // Each byte depends on its position in the whole body. 253 does not divide a power of two,
        // so a chunk that is repeated or lost shows: a shift of 65,536 bytes changes the values by
        // 9.
        for (std::int64_t i = 0; i < count; ++i) buffer[i] = static_cast<char>((offset_ + i) % 253);
        offset_ += count;
        produced_ += count;
        return count;
    }

private:
    std::int64_t size_;
    std::atomic<std::int64_t>& produced_;
    std::int64_t failAfter_;
    std::int64_t offset_ = 0;
};

TEST(AudioServer, LargeBodyIsStreamedAsTheClientReads) {
    constexpr std::int64_t size = 256 << 20;
    // Loopback socket buffers hold several megabytes; anything near the whole body means it was buffered.
    constexpr std::int64_t allowedAhead = 32 << 20;
    std::atomic<std::int64_t> produced{0};
    auto started = startAudioServer([&](const http::Request&) {
        http::Response response;
        response.contentLength = size;
        response.body = std::make_unique<CountingBody>(size, produced);
        return response;
    });
    ASSERT_TRUE(started.ok());
    AudioServer server = started.value();
    BaseUrl base = parseBaseUrl(server.baseUrl);

    RawConnection connection(base.port);
    ASSERT_TRUE(connection.send(request("GET", "/" + base.token + "/big", "127.0.0.1:" + std::to_string(base.port))));
    RawResponse head = testing::parseResponse(connection.receiveHeaders());
    ASSERT_EQ(head.status, 200);
    EXPECT_EQ(*head.header("content-length"), std::to_string(size));
    // Reading the head may already have pulled in the first body bytes. They count as received, or
    // the server would seem further ahead than it is.
    std::int64_t received = static_cast<std::int64_t>(connection.takeBuffered().size());
    received += static_cast<std::int64_t>(connection.receive(1 << 20).size());
    // The client pauses; the server must pause with it.
    std::this_thread::sleep_for(300ms);
    // What has been generated but not yet read lies in the server and the socket buffers. A server
    // that collected the body first would be up to 255 MiB ahead by now.
    EXPECT_LT(produced.load() - received, allowedAhead);

    bool intact = true;
    std::int64_t offset = received;
    while (offset < size) {
        std::string piece = connection.receive(4 << 20);
        // An empty piece means that no more is coming. Leaving the loop turns a stalled or closed
        // connection into a failed size check instead of an endless loop.
        if (piece.empty()) break;
        // One byte in 4,093 is compared, enough to notice misplaced chunks without testing all 256
        // MiB. The offset carries the position across pieces.
        for (std::size_t i = 0; i < piece.size() && intact; i += 4093)
            intact = piece[i] == static_cast<char>((offset + static_cast<std::int64_t>(i)) % 253);
        offset += static_cast<std::int64_t>(piece.size());
    }
    EXPECT_EQ(offset, size);
    EXPECT_TRUE(intact);
    EXPECT_TRUE(stopWithin(server, networkTimeout));
}

// After its burst a body goes out no faster than the pace, however fast the
// client reads, and still arrives whole. A slow machine only sends less, so
// the bound cannot fail for want of speed.
TEST(AudioServer, BodyKeepsToItsPaceAfterTheBurstAndArrivesWhole) {
    constexpr std::int64_t size = 3 << 20;
    // A burst of 256 KiB, then 4 MiB a second. The remaining 2.75 MiB of this 3 MiB body therefore
    // need about 0.69 seconds, long enough for the pace to show.
    const AudioServerPacing pacing{256 << 10, 4 << 20};
    // Reads may run a few chunks past the pace, and the timer rounds up to a millisecond.
    constexpr std::int64_t slack = 8 * 64 * 1024;
    std::atomic<std::int64_t> produced{0};
    auto started = startAudioServer(
        [&](const http::Request&) {
            http::Response response;
            response.contentLength = size;
            response.body = std::make_unique<CountingBody>(size, produced);
            return response;
        },
        pacing);
    ASSERT_TRUE(started.ok());
    AudioServer server = started.value();
    BaseUrl base = parseBaseUrl(server.baseUrl);

    RawConnection connection(base.port);
    // The clock starts before the request is sent, so the time measured is never shorter than the
    // server's own and the allowance errs on the generous side.
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(connection.send(request("GET", "/" + base.token + "/big", "127.0.0.1:" + std::to_string(base.port))));
    ASSERT_EQ(testing::parseResponse(connection.receiveHeaders()).status, 200);
    std::string body = connection.takeBuffered();
    // Starts at the lowest value so that the first measurement replaces it, even when the server
    // is behind its allowance and the excess is negative.
    std::int64_t worstExcess = std::numeric_limits<std::int64_t>::min();
    while (static_cast<std::int64_t>(body.size()) < size) {
        std::string piece = connection.receive(64 * 1024);
        if (piece.empty()) break;
        body += piece;
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        // After half a second, for example, 262,144 + 2,097,152 = 2,359,296 bytes may have been
        // produced.
        auto allowed = pacing.burstBytes + static_cast<std::int64_t>(seconds * static_cast<double>(pacing.bytesPerSecond));
        // This compares what the server has read from the body, not what has arrived here, so
        // bytes waiting in socket buffers cannot hide a server that runs ahead.
        worstExcess = std::max(worstExcess, produced.load() - allowed);
    }
    EXPECT_EQ(static_cast<std::int64_t>(body.size()), size);
    EXPECT_LE(worstExcess, slack) << "the server ran ahead of its pace";
    bool intact = true;
    for (std::size_t i = 0; i < body.size() && intact; ++i) intact = body[i] == static_cast<char>(i % 253);
    EXPECT_TRUE(intact);
    EXPECT_TRUE(stopWithin(server, networkTimeout));
}

TEST(AudioServer, BodyThatFailsClosesTheConnectionShortOfItsLength) {
    std::atomic<std::int64_t> produced{0};
    auto started = startAudioServer([&](const http::Request&) {
        http::Response response;
        response.contentLength = 1 << 20;
        // The length promises 1,048,576 bytes but the source fails once 600,000 have been read,
        // when the status line and headers are already on their way.
        response.body = std::make_unique<CountingBody>(1 << 20, produced, 600000);
        return response;
    });
    ASSERT_TRUE(started.ok());
    AudioServer server = started.value();
    BaseUrl base = parseBaseUrl(server.baseUrl);
    std::string host = "127.0.0.1:" + std::to_string(base.port);
    auto begun = std::chrono::steady_clock::now();
    // Keep-alive, so only a closed connection ends the read before the timeout.
    RawConnection connection(base.port);
    ASSERT_TRUE(connection.send("GET /" + base.token + "/x HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
    RawResponse response = testing::parseResponse(connection.receiveAll());
    EXPECT_EQ(response.status, 200);
    // The 200 can no longer be taken back, so a body shorter than its Content-Length is how the
    // client learns of the failure.
    EXPECT_LT(response.body.size(), std::size_t{1} << 20);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, networkTimeout / 2) << "the connection was left open";
    EXPECT_TRUE(stopWithin(server, networkTimeout));
}

TEST(AudioServer, StopsWhileAClientHoldsAResponseOpen) {
    std::atomic<std::int64_t> produced{0};
    auto started = startAudioServer([&](const http::Request&) {
        http::Response response;
        // 1 GiB is far more than the socket buffers take, so the response cannot finish while the
        // client reads nothing.
        response.contentLength = std::int64_t{1} << 30;
        response.body = std::make_unique<CountingBody>(response.contentLength, produced);
        return response;
    });
    ASSERT_TRUE(started.ok());
    AudioServer server = started.value();
    BaseUrl base = parseBaseUrl(server.baseUrl);
    RawConnection connection(base.port);
    ASSERT_TRUE(connection.send(request("GET", "/" + base.token + "/x", "127.0.0.1:" + std::to_string(base.port))));
    ASSERT_FALSE(connection.receiveHeaders().empty());
    // The client reads nothing more; stopping must not wait for it.
    EXPECT_TRUE(stopWithin(server, networkTimeout));
}

std::size_t threadsOfThisProcess() {
    std::size_t count = 0;
    // Linux lists one entry here for each thread of the process, the test's own included, so only
    // differences between two counts mean anything.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Readers that take the headers and a little of the body and then stop
// reading hold their responses open; they must not hold a thread each.
TEST(AudioServer, ManySlowReadersShareAFewThreads) {
    constexpr int readers = 400;
    // The 400 bodies come to 25 GiB on paper. They are generated as they are read, so nothing of
    // that size is ever stored.
    constexpr std::int64_t size = 64 << 20;
    std::atomic<std::int64_t> produced{0};
    // One client holding that many responses at once is more than a player
    // ever does, so the caps on connections are lifted here.
    AudioServerLimits limits;
    // The eight spare places leave room for the small request made while all the readers are still
    // connected.
    limits.perClient = limits.total = readers + 8;
    auto started = startAudioServer(
        [&](const http::Request& r) {
            http::Response response;
            response.contentLength = r.path == "/small" ? 2 : size;
            if (r.path == "/small")
                response.body = http::memoryBody("ok");
            else
                response.body = std::make_unique<CountingBody>(size, produced);
            return response;
        },
        {}, limits);
    ASSERT_TRUE(started.ok());
    AudioServer server = started.value();
    BaseUrl base = parseBaseUrl(server.baseUrl);
    std::string host = "127.0.0.1:" + std::to_string(base.port);
    // Counted after the start, so threads the server already has are in the baseline and the
    // margin of 8 covers those it adds under load.
    std::size_t threadsBefore = threadsOfThisProcess();

    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < readers; ++i) {
        slow.push_back(std::make_unique<RawConnection>(base.port));
        ASSERT_TRUE(slow.back()->send(request("GET", "/" + base.token + "/big", host))) << i;
    }
    // Waiting for every reader's headers makes sure that all 400 responses have begun before the
    // threads are counted.
    for (int i = 0; i < readers; ++i) ASSERT_FALSE(slow[i]->receiveHeaders().empty()) << i;
    std::size_t threadsWhileOpen = threadsOfThisProcess();
    // The server's own thread and its few workers, whatever the count of readers.
    EXPECT_LE(threadsWhileOpen, threadsBefore + 8) << "threads before: " << threadsBefore;

    // A new request is still answered at once.
    RawResponse fresh = roundTrip(base.port, request("GET", "/" + base.token + "/small", host));
    EXPECT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.body, "ok");
    // And a slow reader that reads on gets its whole body.
    std::int64_t received = static_cast<std::int64_t>(slow[0]->takeBuffered().size());
    // Reads on past the pause until the full 64 MiB are in. A response dropped while it stood idle
    // would give an empty piece and fall short of size.
    while (received < size) {
        std::string piece = slow[0]->receive(4 << 20);
        if (piece.empty()) break;
        received += static_cast<std::int64_t>(piece.size());
    }
    EXPECT_EQ(received, size);
    EXPECT_TRUE(stopWithin(server, networkTimeout));
}

}  // namespace
}  // namespace orvina

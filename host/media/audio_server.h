// The loopback HTTP server that plays local tracks: WebKit's media engine only
// plays http(s) and blob sources, so local audio is served on 127.0.0.1 at a
// random port, under a random per-run token, by the same handler as the
// orvina:// media paths.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/base/result.h"
#include "common/http/http_message.h"

namespace orvina {

struct AudioServer {
    std::string baseUrl;  // "http://127.0.0.1:PORT/TOKEN", no final "/"
    std::shared_ptr<void> running;  // keeps the server alive
};

// How fast a response body goes out: the first `burstBytes` at once, the rest
// no faster than `bytesPerSecond` on average since the headers (0: no limit).
struct AudioServerPacing {
    std::int64_t burstBytes = std::int64_t{4} << 20;
    std::int64_t bytesPerSecond = std::int64_t{24} << 20;
};

// What one connection and one client may hold (audio_connections.h): any
// local process can connect, token or not.
struct AudioServerLimits {
    // From accept to the first request's head, and between a kept
    // connection's responses: past them an idle connection is closed.
    std::chrono::milliseconds headDeadline{10'000};
    std::chrono::milliseconds idleDeadline{30'000};
    // Open connections from one client address, and from all of them; past
    // either the oldest idle one is closed to make room.
    std::size_t perClient = 32;
    std::size_t total = 512;
};

// Starts the server on a thread of its own. Only GET and HEAD with the exact
// Host "127.0.0.1:PORT" and paths that begin with "/TOKEN/" reach `handler`,
// with the token removed from the path; any other request is answered 404 at
// once and its connection closed, before anything else is done for it.
Result<AudioServer> startAudioServer(http::Handler handler, AudioServerPacing pacing = {},
                                     AudioServerLimits limits = {});

}  // namespace orvina

// The audio server's connections, from the listening socket to their close.
// libsoup's own listener stops accepting for good after its first failed
// accept (a process out of descriptors), and keeps a connection that sends
// nothing for as long as the client likes; so the server accepts its
// connections here and hands each to libsoup, and this keeper bounds them:
//
// - a new connection must send its first request's head within
//   `headDeadline`, and a kept one its next request within `idleDeadline`;
// - one client address holds at most `perClient` connections and all of
//   them together `total`; past either, the oldest that is not answering a
//   request is closed first (the new one itself when every other is busy);
// - an accept that fails (no descriptor left) closes the oldest idle
//   connection and tries again a moment later, so accepting always resumes.
//
// A connection is busy from its request's head until its response ends; a
// busy one is never closed here, whatever its age: only a request with the
// token gets that far, and a player may pause its reading for long.
// Everything here runs on the server thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include <libsoup/soup.h>

#include "common/base/result.h"
#include "host/media/audio_server.h"

namespace orvina {

class AudioConnections {
public:
    AudioConnections(SoupServer* server, GMainContext* context, AudioServerLimits limits);
    ~AudioConnections();
    AudioConnections(const AudioConnections&) = delete;
    AudioConnections& operator=(const AudioConnections&) = delete;

    // Listens on 127.0.0.1 at a port of the system's choice; gives the port.
    // Any thread, before the server thread runs.
    Result<int> listen();
    // Closes the listener and stops the timers; connections are left to
    // soup_server_disconnect. Server thread.
    void stop();
    // Cuts the connection that carries `message` (a response that cannot
    // keep its promised length). Server thread.
    void cut(SoupServerMessage* message);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace orvina

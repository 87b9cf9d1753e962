#include "host/media/audio_connections.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace orvina {

namespace {

// Accepts taken in one turn of the server thread, so that a flood of new
// connections cannot keep it from the responses in progress, nor push out
// a connection accepted in the same turn before its head is read.
constexpr int acceptsPerTurn = 16;
// How long accepting rests after a failed accept when no connection could
// be closed to make room; otherwise it resumes as soon as one has gone.
constexpr guint acceptRestMilliseconds = 50;
constexpr int listenBacklog = 128;

struct Connection {
    GSocket* socket = nullptr;  // not owned: libsoup's; this entry goes when it does
    std::string client;         // the remote address, without the port
    gint64 since = 0;           // monotonic µs: accepted, or its last response ended
    bool answered = false;      // it has had a request: the idle deadline applies, not the head's
    bool busy = false;          // between a request's head and the end of its response
    bool closing = false;       // shut down; libsoup lets go of it soon
};

}  // namespace

struct AudioConnections::State {
    SoupServer* server = nullptr;
    GMainContext* context = nullptr;
    AudioServerLimits limits;
    GSocket* listener = nullptr;
    int silentPeer = -1;  // the other end of libsoup's placeholder listener
    GSource* acceptSource = nullptr;
    GSource* restTimer = nullptr;
    GSource* sweepTimer = nullptr;
    std::vector<gulong> signalIds;
    // Keyed by the remote address given to libsoup with the connection,
    // which its messages give back; the entry holds a reference to it.
    std::unordered_map<GSocketAddress*, Connection> connections;

    void startAccepting();
    void restAccepting();
    gboolean acceptSome();
    void admit(GSocket* socket);
    bool shedOldestIdle(const std::string* client);
    void close(Connection& connection);
    void sweep();
    std::size_t countOpen(const std::string* client) const;
    void forget(GSocket* gone);
};

namespace {

using State = AudioConnections::State;

void destroySource(GSource*& source) {
    if (!source) return;
    g_source_destroy(source);
    g_source_unref(source);
    source = nullptr;
}

std::string clientOf(GSocketAddress* address) {
    if (!G_IS_INET_SOCKET_ADDRESS(address)) return {};
    gchar* text = g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address)));
    std::string client = text ? text : "";
    g_free(text);
    return client;
}

void socketGone(gpointer data, GObject* gone) { static_cast<State*>(data)->forget(reinterpret_cast<GSocket*>(gone)); }

Connection* connectionOf(State& state, SoupServerMessage* message) {
    auto found = state.connections.find(soup_server_message_get_remote_address(message));
    return found == state.connections.end() ? nullptr : &found->second;
}

void onRequestRead(SoupServer*, SoupServerMessage* message, gpointer data) {
    if (Connection* connection = connectionOf(*static_cast<State*>(data), message)) {
        connection->busy = true;
        connection->answered = true;
    }
}

void onRequestEnded(SoupServer*, SoupServerMessage* message, gpointer data) {
    if (Connection* connection = connectionOf(*static_cast<State*>(data), message)) {
        connection->busy = false;
        connection->since = g_get_monotonic_time();
    }
}

guint sweepMilliseconds(const AudioServerLimits& limits) {
    auto shortest = std::min(limits.headDeadline, limits.idleDeadline).count() / 4;
    return static_cast<guint>(std::clamp<std::int64_t>(shortest, 10, 1000));
}

}  // namespace

void State::startAccepting() {
    acceptSource = g_socket_create_source(listener, G_IO_IN, nullptr);
    // A socket source calls a GSocketSourceFunc; GLib's own way to set one
    // is through the GSourceFunc cast (G_SOURCE_FUNC).
    GSocketSourceFunc ready = [](GSocket*, GIOCondition, gpointer data) -> gboolean {
        return static_cast<State*>(data)->acceptSome();
    };
    g_source_set_callback(acceptSource, G_SOURCE_FUNC(ready), this, nullptr);
    g_source_attach(acceptSource, context);
}

void State::restAccepting() {
    restTimer = g_timeout_source_new(acceptRestMilliseconds);
    g_source_set_callback(
        restTimer,
        [](gpointer data) -> gboolean {
            auto& state = *static_cast<State*>(data);
            g_source_unref(state.restTimer);
            state.restTimer = nullptr;
            state.startAccepting();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(restTimer, context);
}

gboolean State::acceptSome() {
    for (int turn = 0; turn < acceptsPerTurn; ++turn) {
        GError* error = nullptr;
        GSocket* socket = g_socket_accept(listener, nullptr, &error);
        if (socket) {
            admit(socket);
            continue;
        }
        bool drained = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        g_error_free(error);
        if (drained) return G_SOURCE_CONTINUE;
        // Out of descriptors, most likely. The listener stays readable, so
        // waiting on it again at once would spin: an idle connection makes
        // room, and accepting rests until it has gone (forget) or a moment
        // has passed.
        shedOldestIdle(nullptr);
        g_source_unref(acceptSource);
        acceptSource = nullptr;
        restAccepting();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

void State::admit(GSocket* socket) {
    GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    std::string client = remote ? clientOf(remote) : "";
    // Room is made by closing the oldest idle connection of the same client,
    // then of anyone; with none to close, the new one is refused.
    bool room = !client.empty() && local;
    if (room && countOpen(&client) >= limits.perClient) room = shedOldestIdle(&client);
    if (room && countOpen(nullptr) >= limits.total) room = shedOldestIdle(nullptr);
    GSocketConnection* stream = room ? g_socket_connection_factory_create_connection(socket) : nullptr;
    if (stream) {
        connections[remote] = Connection{socket, std::move(client), g_get_monotonic_time()};
        g_object_weak_ref(G_OBJECT(socket), socketGone, this);
        if (!soup_server_accept_iostream(server, G_IO_STREAM(stream), local, remote, nullptr)) {
            g_object_weak_unref(G_OBJECT(socket), socketGone, this);
            connections.erase(remote);
            g_socket_close(socket, nullptr);
        } else {
            remote = nullptr;  // the entry's now
        }
        g_object_unref(stream);
    } else {
        g_socket_close(socket, nullptr);
    }
    if (remote) g_object_unref(remote);
    if (local) g_object_unref(local);
    g_object_unref(socket);
}

std::size_t State::countOpen(const std::string* client) const {
    std::size_t count = 0;
    for (const auto& [address, connection] : connections)
        if (!connection.closing && (!client || connection.client == *client)) ++count;
    return count;
}

bool State::shedOldestIdle(const std::string* client) {
    // One that has sent nothing goes before one whose request is waiting
    // to be read, which is as good as busy; then the oldest.
    Connection* chosen = nullptr;
    bool chosenWaiting = false;
    for (auto& [address, connection] : connections) {
        if (connection.closing || connection.busy || (client && connection.client != *client)) continue;
        bool waiting = g_socket_get_available_bytes(connection.socket) > 0;
        if (!chosen || (chosenWaiting && !waiting) || (waiting == chosenWaiting && connection.since < chosen->since)) {
            chosen = &connection;
            chosenWaiting = waiting;
        }
    }
    if (!chosen) return false;
    close(*chosen);
    return true;
}

void State::close(Connection& connection) {
    if (connection.closing) return;
    connection.closing = true;
    // libsoup reads the end of the stream and lets go of the connection; the
    // descriptor is closed with it, never under a source still watching it.
    g_socket_shutdown(connection.socket, TRUE, TRUE, nullptr);
}

void State::sweep() {
    const gint64 now = g_get_monotonic_time();
    for (auto& [address, connection] : connections) {
        if (connection.busy || connection.closing) continue;
        auto allowed = connection.answered ? limits.idleDeadline : limits.headDeadline;
        if (now - connection.since >= std::chrono::duration_cast<std::chrono::microseconds>(allowed).count())
            close(connection);
    }
}

void State::forget(GSocket* gone) {
    for (auto entry = connections.begin(); entry != connections.end(); ++entry) {
        if (entry->second.socket != gone) continue;
        g_object_unref(entry->first);
        connections.erase(entry);
        break;
    }
    // A descriptor is free again: accepting that rested for want of one goes on.
    if (restTimer && listener) {
        destroySource(restTimer);
        startAccepting();
    }
}

AudioConnections::AudioConnections(SoupServer* server, GMainContext* context, AudioServerLimits limits)
    : state_(std::make_unique<State>()) {
    state_->server = server;
    state_->context = context;
    state_->limits = limits;
    state_->signalIds = {
        g_signal_connect(server, "request-read", G_CALLBACK(onRequestRead), state_.get()),
        g_signal_connect(server, "request-finished", G_CALLBACK(onRequestEnded), state_.get()),
        g_signal_connect(server, "request-aborted", G_CALLBACK(onRequestEnded), state_.get()),
    };
}

AudioConnections::~AudioConnections() {
    stop();
    for (auto& [address, connection] : state_->connections) {
        g_object_weak_unref(G_OBJECT(connection.socket), socketGone, state_.get());
        g_object_unref(address);
    }
    if (state_->silentPeer >= 0) ::close(state_->silentPeer);
}

Result<int> AudioConnections::listen() {
    GError* error = nullptr;
    auto failed = [&](const char* what) -> Error {
        std::string message = std::string(what) + ": " + (error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return makeError(message);
    };
    GSocket* listener = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    if (!listener) return failed("socket");
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    g_object_unref(loopback);
    g_socket_set_listen_backlog(listener, listenBacklog);
    g_socket_set_blocking(listener, FALSE);
    bool bound = g_socket_bind(listener, address, TRUE, &error) && g_socket_listen(listener, &error);
    g_object_unref(address);
    GSocketAddress* local = bound ? g_socket_get_local_address(listener, &error) : nullptr;
    if (!local) {
        g_object_unref(listener);
        return failed(bound ? "local address" : "listen");
    }
    int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
    g_object_unref(local);

    // libsoup keeps a connection open for the next request only while it
    // has a listener of its own (soup-server.c, request_finished), so it is
    // given one that can never accept: one end of a socket pair whose other
    // end stays silent. Its source goes to the thread-default context.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        g_object_unref(listener);
        return systemError("socketpair", "audio server", errno);
    }
    GSocket* placeholder = g_socket_new_from_fd(pair[0], &error);
    if (!placeholder) ::close(pair[0]);
    g_main_context_push_thread_default(state_->context);
    bool placed = placeholder && soup_server_listen_socket(state_->server, placeholder, SoupServerListenOptions(0), &error);
    g_main_context_pop_thread_default(state_->context);
    if (placeholder) g_object_unref(placeholder);
    if (!placed) {
        ::close(pair[1]);
        g_object_unref(listener);
        return failed("placeholder listener");
    }

    State& state = *state_;
    state.silentPeer = pair[1];
    state.listener = listener;
    state.startAccepting();
    state.sweepTimer = g_timeout_source_new(sweepMilliseconds(state.limits));
    g_source_set_callback(
        state.sweepTimer,
        [](gpointer data) -> gboolean {
            static_cast<State*>(data)->sweep();
            return G_SOURCE_CONTINUE;
        },
        &state, nullptr);
    g_source_attach(state.sweepTimer, state.context);
    return port;
}

void AudioConnections::stop() {
    State& state = *state_;
    destroySource(state.acceptSource);
    destroySource(state.restTimer);
    destroySource(state.sweepTimer);
    for (gulong id : state.signalIds) g_signal_handler_disconnect(state.server, id);
    state.signalIds.clear();
    if (state.listener) {
        g_socket_close(state.listener, nullptr);
        g_object_unref(state.listener);
        state.listener = nullptr;
    }
    for (auto& [address, connection] : state.connections) state.close(connection);
}

void AudioConnections::cut(SoupServerMessage* message) {
    if (Connection* connection = connectionOf(*state_, message)) state_->close(*connection);
}

}  // namespace orvina

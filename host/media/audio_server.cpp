// The loopback audio server. libsoup runs the sockets on a thread of its own
// with its own GMainContext; the handler and the file reads run as short tasks
// on a bounded pool of workers, and a body is handed to libsoup in 64 KiB
// chunks, a few ahead of what the socket has taken. A response waits for its
// reader without holding a thread: when the socket has taken a chunk, the
// server thread queues the next read. So a slow reader never holds the server
// thread or a worker, a large file is never in memory, and many open
// responses share a few threads. The connections themselves, from accept to
// close, are bounded by audio_connections.cpp.
//
// After a first burst, a body goes out no faster than a set pace. The web
// engine reads a track at full speed into a download buffer, stops each
// request when its own queue is full and starts a new one later, so most of
// what an unpaced server sends is read by the network process and thrown
// away; on two cores that work held up the engine's seeks into parts not yet
// read by 100-400 ms. The pace is far above any audio file's rate.
#include "host/media/audio_server.h"

#include <cstring>
#include <deque>
#include <list>
#include <optional>
#include <mutex>
#include <thread>

#include <libsoup/soup.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "common/base/worker_pool.h"
#include "host/media/audio_connections.h"

namespace orvina {

namespace {

constexpr std::size_t chunkSize = 64 * 1024;
// Chunks read ahead of the socket: enough to keep it busy, small enough that
// memory per request stays under a megabyte.
constexpr std::size_t chunksAhead = 4;
constexpr std::size_t tokenBytes = 16;
// Reads are short (a handler call, or up to four chunks), so a few workers
// serve many open responses; the queue absorbs a burst of new requests.
constexpr WorkerPoolLimits workerLimits{4, 512};

std::string hexText(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The path as the handler expects it, percent-decoded; nullopt for a bad escape.
std::optional<std::string> decodePath(std::string_view encoded) {
    std::string decoded;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded += encoded[i];
            continue;
        }
        if (i + 2 >= encoded.size()) return std::nullopt;
        int high = hexValue(encoded[i + 1]), low = hexValue(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

struct ServerCore;

// One request from acceptance to the end of its response. Fields marked
// "server thread" are touched only there; the rest are guarded by `mu`.
struct Transfer {
    std::shared_ptr<ServerCore> core;
    SoupServerMessage* message = nullptr;  // server thread; null once libsoup has finished with it
    bool started = false;                  // server thread; status and headers are set
    http::Request request;
    bool head = false;

    // The body still to read; touched only by the task that holds `reading`.
    std::unique_ptr<http::BodySource> source;
    std::int64_t remaining = 0;
    std::int64_t bodyRead = 0;  // bytes read so far, for the pace
    gint64 answeredAt = 0;      // monotonic µs when the handler answered

    std::mutex mu;
    std::deque<GBytes*> ready;      // read by a worker, not yet given to libsoup
    std::size_t unsent = 0;         // chunks given to libsoup and not yet written
    bool reading = true;            // a task is queued or running for this transfer
    bool finished = false;          // the response ended (sent, failed or client gone)
    bool bodyEnded = false;         // the whole body has been read
    bool bodyFailed = false;        // the body could not give its promised length

    ~Transfer() {
        for (GBytes* bytes : ready) g_bytes_unref(bytes);
    }
};

struct ServerCore {
    http::Handler handler;
    AudioServerPacing pacing;
    std::string token;
    std::string expectedHost;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    std::unique_ptr<AudioConnections> connections;  // server thread, once listening
    std::thread thread;

    std::mutex mu;
    // Null once stopping: work is submitted only under `mu`, after a check.
    std::unique_ptr<WorkerPool> workers = std::make_unique<WorkerPool>("audio requests", workerLimits);
    bool stopping = false;
    std::list<std::weak_ptr<Transfer>> transfers;

    ~ServerCore() {
        connections.reset();
        if (loop) g_main_loop_unref(loop);
        if (context) g_main_context_unref(context);
    }
};

// Runs `work` on the server thread.
void onServerThread(const std::shared_ptr<ServerCore>& core, std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        core->context, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A request without the token, the host or the method: answered at once
// and its connection closed after that answer.
void refuse(SoupServerMessage* message) {
    soup_server_message_set_status(message, SOUP_STATUS_NOT_FOUND, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_set_content_length(headers, 0);
    soup_message_headers_replace(headers, "Connection", "close");
}

// Server thread: hands every chunk the worker has read to libsoup, ends the
// body when it is complete, and cuts the connection when it cannot be.
void pump(const std::shared_ptr<Transfer>& transfer) {
    SoupServerMessage* message = transfer->message;
    if (!message || !transfer->started) return;
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    bool complete = false, failed = false, appended = false;
    {
        std::lock_guard lock(transfer->mu);
        while (!transfer->ready.empty()) {
            GBytes* bytes = transfer->ready.front();
            transfer->ready.pop_front();
            soup_message_body_append_bytes(body, bytes);
            g_bytes_unref(bytes);
            ++transfer->unsent;
            appended = true;
        }
        complete = transfer->bodyEnded;
        failed = transfer->bodyFailed;
    }
    if (failed) {
        // The promised Content-Length can no longer be met; closing the
        // connection is the only honest end.
        transfer->core->connections->cut(message);
        soup_message_body_complete(body);
        soup_server_message_unpause(message);
        return;
    }
    if (complete) soup_message_body_complete(body);
    if (appended || complete) soup_server_message_unpause(message);
}

void readAhead(std::shared_ptr<Transfer> transfer);

// Whether a read task should run now: the body goes on and the socket has room.
bool wantsRead(const Transfer& transfer) {
    return !transfer.finished && !transfer.bodyEnded && !transfer.bodyFailed &&
           transfer.ready.size() + transfer.unsent < chunksAhead;
}

// Server thread: queues the transfer's next read on a worker; the caller has
// taken the transfer's read turn.
void queueRead(const std::shared_ptr<Transfer>& transfer) {
    auto& core = *transfer->core;
    Result<void> queued = makeError("stopping");
    {
        std::lock_guard lock(core.mu);
        if (!core.stopping) queued = core.workers->submit([transfer] { readAhead(transfer); });
    }
    if (queued.ok()) return;
    // No worker to be had: the body cannot go on, and the connection is cut
    // rather than left hanging; the player asks again with a range.
    {
        std::lock_guard lock(transfer->mu);
        transfer->reading = false;
        transfer->bodyFailed = true;
    }
    pump(transfer);
}

// Server thread: the socket took a chunk, so the next one may be read.
void onWroteChunk(SoupServerMessage*, gpointer data) {
    auto& transfer = *static_cast<std::shared_ptr<Transfer>*>(data);
    {
        std::lock_guard lock(transfer->mu);
        if (transfer->unsent > 0) --transfer->unsent;
        if (transfer->reading || !wantsRead(*transfer)) return;
        transfer->reading = true;
    }
    queueRead(transfer);
}

void onFinished(SoupServerMessage*, gpointer data) {
    auto& transfer = *static_cast<std::shared_ptr<Transfer>*>(data);
    transfer->message = nullptr;
    std::lock_guard lock(transfer->mu);
    transfer->finished = true;
}

// Server thread: the handler's status and headers, with its exact length.
// HEAD keeps the length a GET would have; a response without a body source
// otherwise has none, whatever its length said.
void startResponse(const std::shared_ptr<Transfer>& transfer, const http::Response& response, bool hasBody) {
    SoupServerMessage* message = transfer->message;
    if (!message) return;
    soup_server_message_set_status(message, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    for (const auto& header : response.headers.list())
        soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    if (response.status == 304)
        soup_message_headers_set_encoding(headers, SOUP_ENCODING_NONE);
    else
        soup_message_headers_set_content_length(
            headers, static_cast<goffset>(hasBody || transfer->head ? response.contentLength : 0));
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    // Written chunks are dropped at once instead of being kept for the whole response.
    soup_message_body_set_accumulate(body, FALSE);
    transfer->started = true;
    if (!hasBody) {
        soup_message_body_complete(body);
        soup_server_message_unpause(message);
        return;
    }
    // Chunks the worker read before the headers were set go out now.
    pump(transfer);
}

// Microseconds until the next read keeps to the pace; 0 when it may go now.
// Called by the task that holds the read turn.
gint64 paceWait(const Transfer& transfer) {
    const AudioServerPacing& pacing = transfer.core->pacing;
    if (pacing.bytesPerSecond <= 0 || transfer.bodyRead < pacing.burstBytes) return 0;
    auto due = transfer.answeredAt + static_cast<gint64>(static_cast<double>(transfer.bodyRead - pacing.burstBytes) /
                                                         static_cast<double>(pacing.bytesPerSecond) * 1e6);
    return std::max<gint64>(0, due - g_get_monotonic_time());
}

// Any thread: queues the transfer's next read after `wait` µs on the server
// thread; the transfer keeps its read turn meanwhile. The timer holds the
// transfer weakly, so a response that ends, or a server that stops, is not
// kept alive by it.
void waitForPace(const std::shared_ptr<Transfer>& transfer, gint64 wait) {
    GSource* timer = g_timeout_source_new(static_cast<guint>((wait + 999) / 1000));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            if (auto transfer = static_cast<std::weak_ptr<Transfer>*>(data)->lock()) queueRead(transfer);
            return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<Transfer>(transfer), [](gpointer data) { delete static_cast<std::weak_ptr<Transfer>*>(data); });
    g_source_attach(timer, transfer->core->context);
    g_source_unref(timer);
}

// Worker: reads chunks until the socket has enough waiting, the body is
// complete or the response has ended, then gives up the transfer's read turn.
void readAhead(std::shared_ptr<Transfer> transfer) {
    auto core = transfer->core;
    for (;;) {
        std::size_t wanted;
        {
            std::lock_guard lock(transfer->mu);
            if (!wantsRead(*transfer)) {
                transfer->reading = false;
                if (transfer->finished || transfer->bodyEnded || transfer->bodyFailed) break;
                return;
            }
            wanted = static_cast<std::size_t>(std::min<std::int64_t>(transfer->remaining, chunkSize));
        }
        if (gint64 wait = paceWait(*transfer); wait > 0) {
            // Ahead of the pace: the read turn passes to a timer, which queues
            // the next read when the pace allows it.
            waitForPace(transfer, wait);
            return;
        }
        auto* buffer = static_cast<char*>(g_malloc(wanted));
        std::int64_t count = transfer->source->read(buffer, wanted);
        std::lock_guard lock(transfer->mu);
        if (count <= 0) {
            g_free(buffer);
            transfer->bodyFailed = true;
        } else {
            transfer->remaining -= count;
            transfer->bodyRead += count;
            transfer->ready.push_back(g_bytes_new_take(buffer, static_cast<gsize>(count)));
            if (transfer->remaining == 0) transfer->bodyEnded = true;
        }
        onServerThread(core, [transfer] { pump(transfer); });
    }
    // The file closes here, on a worker, and not on the server thread.
    transfer->source.reset();
}

// Worker: runs the handler, starts the response on the server thread and reads the first chunks.
void answer(std::shared_ptr<Transfer> transfer) {
    auto core = transfer->core;
    http::Response response;
    try {
        response = core->handler(transfer->request);
    } catch (...) {
        // The handler reports failures as responses; an exception here is a
        // lack of memory or a bug, and must not end the process.
        response = http::Response{};
        response.status = 500;
    }
    bool hasBody = !transfer->head && response.body && response.contentLength > 0;
    transfer->answeredAt = g_get_monotonic_time();
    if (hasBody) {
        transfer->source = std::move(response.body);
        transfer->remaining = response.contentLength;
    }
    response.body.reset();
    auto shared = std::make_shared<http::Response>(std::move(response));
    onServerThread(core, [transfer, shared, hasBody] { startResponse(transfer, *shared, hasBody); });
    if (hasBody) {
        readAhead(std::move(transfer));
    } else {
        std::lock_guard lock(transfer->mu);
        transfer->bodyEnded = true;
        transfer->reading = false;
    }
}

void answerBusy(SoupServerMessage* message) {
    soup_server_message_set_status(message, SOUP_STATUS_SERVICE_UNAVAILABLE, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Retry-After", "1");
    soup_message_headers_set_content_length(headers, 0);
}

void handleRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto& core = *static_cast<std::shared_ptr<ServerCore>*>(data);
    SoupMessageHeaders* requestHeaders = soup_server_message_get_request_headers(message);

    // Media requests carry no Origin; the exact Host stops DNS rebinding and the token stops other local pages.
    const char* host = soup_message_headers_get_list(requestHeaders, "Host");
    const char* method = soup_server_message_get_method(message);
    bool head = std::strcmp(method, "HEAD") == 0;
    if (!host || core->expectedHost != host || (!head && std::strcmp(method, "GET") != 0)) return refuse(message);

    GUri* uri = soup_server_message_get_uri(message);
    auto path = decodePath(uri ? g_uri_get_path(uri) : "");
    const std::string& token = core->token;
    if (!path || path->size() < token.size() + 2 || (*path)[0] != '/' || (*path)[token.size() + 1] != '/' ||
        CRYPTO_memcmp(path->data() + 1, token.data(), token.size()) != 0)
        return refuse(message);

    auto transfer = std::make_shared<Transfer>();
    transfer->core = core;
    transfer->message = message;
    transfer->head = head;
    transfer->request.method = method;
    transfer->request.path = path->substr(token.size() + 1);
    soup_message_headers_foreach(
        requestHeaders,
        [](const char* name, const char* value, gpointer headers) {
            static_cast<http::Headers*>(headers)->add(name, value);
        },
        &transfer->request.headers);

    Result<void> queued = makeError("stopping");
    {
        // Listed and queued in one step, so that a stop either refuses the
        // request or sees it and can end it.
        std::lock_guard lock(core->mu);
        if (core->stopping) return refuse(message);
        queued = core->workers->submit([transfer] { answer(transfer); });
        if (!queued.ok()) return answerBusy(message);
        core->transfers.remove_if([](const std::weak_ptr<Transfer>& weak) { return weak.expired(); });
        core->transfers.push_back(transfer);
    }
    soup_server_message_pause(message);
    auto closure = [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Transfer>*>(data); };
    g_signal_connect_data(message, "wrote-chunk", G_CALLBACK(onWroteChunk), new std::shared_ptr<Transfer>(transfer),
                          closure, GConnectFlags(0));
    g_signal_connect_data(message, "finished", G_CALLBACK(onFinished), new std::shared_ptr<Transfer>(transfer),
                          closure, GConnectFlags(0));
}

// Stops the server: pending responses are ended, the workers are awaited,
// and the server thread is joined.
void stopServer(const std::shared_ptr<ServerCore>& core) {
    std::list<std::weak_ptr<Transfer>> transfers;
    {
        std::lock_guard lock(core->mu);
        core->stopping = true;
        transfers = core->transfers;
    }
    for (auto& weak : transfers)
        if (auto transfer = weak.lock()) {
            std::lock_guard lock(transfer->mu);
            transfer->finished = true;
        }
    // Queued tasks see their transfers finished and return at once; the
    // pool's end waits for them and joins its threads.
    std::unique_ptr<WorkerPool> workers;
    {
        std::lock_guard lock(core->mu);
        workers = std::move(core->workers);
    }
    workers.reset();
    onServerThread(core, [core] {
        core->connections->stop();
        soup_server_disconnect(core->server);
        g_main_loop_quit(core->loop);
    });
    if (core->thread.joinable()) core->thread.join();
}

}  // namespace

Result<AudioServer> startAudioServer(http::Handler handler, AudioServerPacing pacing, AudioServerLimits limits) {
    auto core = std::make_shared<ServerCore>();
    core->handler = std::move(handler);
    core->pacing = pacing;
    unsigned char random[tokenBytes];
    if (RAND_bytes(random, sizeof random) != 1) return makeError("start audio server: no random token");
    core->token = hexText(random, sizeof random);
    core->context = g_main_context_new();
    core->loop = g_main_loop_new(core->context, FALSE);

    core->server = soup_server_new("server-header", nullptr, nullptr);
    core->connections = std::make_unique<AudioConnections>(core->server, core->context, limits);
    auto port = core->connections->listen();
    if (!port.ok()) {
        core->connections.reset();
        g_object_unref(core->server);
        return wrapError("start audio server", port.error());
    }
    core->expectedHost = "127.0.0.1:" + std::to_string(port.value());
    soup_server_add_handler(core->server, nullptr, handleRequest, new std::shared_ptr<ServerCore>(core),
                            [](gpointer data) { delete static_cast<std::shared_ptr<ServerCore>*>(data); });

    try {
        core->thread = std::thread([core = core.get()] {
            g_main_context_push_thread_default(core->context);
            g_main_loop_run(core->loop);
            // The server and its connections go with the thread that ran them.
            g_object_unref(core->server);
            core->server = nullptr;
            while (g_main_context_iteration(core->context, FALSE)) {
            }
            g_main_context_pop_thread_default(core->context);
        });
    } catch (const std::exception&) {
        core->connections.reset();
        soup_server_disconnect(core->server);
        g_object_unref(core->server);
        core->server = nullptr;
        core->workers.reset();
        return makeError("start audio server: could not start a thread");
    }

    AudioServer running;
    running.baseUrl = "http://" + core->expectedHost + "/" + core->token;
    running.running = std::shared_ptr<void>(nullptr, [core](void*) { stopServer(core); });
    return running;
}

}  // namespace orvina

#include "common/http/http_client.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include "common/base/cancel_token.h"

namespace orvina {

namespace {

using Clock = std::chrono::steady_clock;

// Longer addresses than this are refused by browsers and servers alike.
constexpr std::size_t maxRedirectAddressBytes = 8192;

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class UrlHandle {
public:
    UrlHandle() : handle_(curl_url()) {}
    ~UrlHandle() { curl_url_cleanup(handle_); }
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    CURLU* get() const { return handle_; }

private:
    CURLU* handle_;
};

Result<std::string> getUrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    CURLUcode code = curl_url_get(url, part, &text, 0);
    if (code != CURLUE_OK) return makeError(curl_url_strerror(code));
    std::string value(text);
    curl_free(text);
    return value;
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

Error timeLimitError(std::chrono::milliseconds limit) {
    auto count = limit.count();
    std::string amount = count % 1000 == 0 ? std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds")
                                           : std::to_string(count) + " ms";
    return makeError("time limit of " + amount + " exceeded");
}

Result<void> checkHttps(const std::string& url) {
    UrlHandle handle;
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0);
    if (code != CURLUE_OK) return makeError(std::string("invalid address: ") + curl_url_strerror(code));
    auto scheme = getUrlPart(handle.get(), CURLUPART_SCHEME);
    if (!scheme.ok()) return scheme.error();
    if (scheme.value() != "https") return makeError("refused an address that is not https");
    return success();
}

bool isRedirectStatus(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<void> defaultRedirectCheck(const std::string&, std::size_t requestsMade) {
    if (requestsMade >= 10) return makeError("stopped after 10 redirects");
    return success();
}

// What curl's callbacks learn about one request.
struct Hop {
    CURL* easy = nullptr;
    std::size_t bodyLimit = 0;
    long status = 0;
    std::string location;
    bool locationTooLong = false;
    std::string retryAfter;
    AddressPolicy addressPolicy = AddressPolicy::any;
    std::string refusedAddress;  // why the last connection was not opened
    bool headersDone = false;
    bool stoppedAtHeaders = false;  // the status was not 200: the body is not wanted
    bool overflowed = false;        // more than bodyLimit bytes arrived
    std::string body;
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    Hop& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    if (hop.headersDone) return length;  // trailers
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        hop.location.clear();  // a new response block (after an interim 1xx one)
        hop.locationTooLong = false;
        hop.retryAfter.clear();
        return length;
    }
    std::string_view content = trimBlanks(line);
    if (content.empty()) {
        long status = 0;
        curl_easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 100 && status < 200) return length;
        hop.status = status;
        hop.headersDone = true;
        if (status != 200) {
            // Returning less than given stops the transfer before any of the body is read.
            hop.stoppedAtHeaders = true;
            return 0;
        }
        return length;
    }
    auto colon = content.find(':');
    if (colon != std::string_view::npos && equalsIgnoringCase(content.substr(0, colon), "location")) {
        std::string_view value = trimBlanks(content.substr(colon + 1));
        hop.locationTooLong = value.size() > maxRedirectAddressBytes;
        hop.location = hop.locationTooLong ? std::string() : std::string(value);
    } else if (colon != std::string_view::npos && equalsIgnoringCase(content.substr(0, colon), "retry-after")) {
        hop.retryAfter = std::string(trimBlanks(content.substr(colon + 1)).substr(0, 64));
    }
    return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    Hop& hop = *static_cast<Hop*>(user);
    const std::size_t length = size * count;
    const std::size_t room = hop.bodyLimit - hop.body.size();
    if (length <= room) {
        hop.body.append(data, length);
        return length;
    }
    hop.body.append(data, room);
    hop.overflowed = true;
    return 0;  // stops the transfer: the rest is never read
}

// Opens the socket of each connection curl makes, once the name is resolved:
// an address outside the policy gets no socket, and curl goes on to the next
// address of the name or fails.
curl_socket_t openCheckedSocket(void* user, curlsocktype, curl_sockaddr* address) {
    Hop& hop = *static_cast<Hop*>(user);
    const auto* socketAddress = reinterpret_cast<const sockaddr*>(&address->addr);
    if (!addressAllowed(hop.addressPolicy, socketAddress, address->addrlen)) {
        hop.refusedAddress = "refused to connect to " + addressText(socketAddress, address->addrlen) + ", a " +
                             std::string(addressRange(socketAddress, address->addrlen)) + " address";
        return CURL_SOCKET_BAD;
    }
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The wake-up registered with a cancel token may run after the call has
// ended (tokens keep their wake-ups), so it reaches the multi handle only
// through this guarded pointer, which the call clears before cleaning up.
struct WakeTarget {
    std::mutex mutex;
    CURLM* multi = nullptr;
};

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Set once, as the process ends (stopHttpRequests), which also wakes every
// call in flight through the wake targets listed here.
std::atomic<bool> requestsStopped{false};
std::mutex inFlightMutex;
std::vector<std::weak_ptr<WakeTarget>> inFlight;

void wake(WakeTarget& target) {
    std::lock_guard lock(target.mutex);
    if (target.multi) curl_multi_wakeup(target.multi);
}

bool cancelled(const HttpGet& request) {
    return requestsStopped.load(std::memory_order_relaxed) || (request.cancel && request.cancel->cancelled());
}

Result<void> performHop(CURLM* multi, Hop& hop, const std::string& url, const HttpGet& request,
                        const HttpClientOptions& options, Clock::time_point deadline) {
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) return timeLimitError(options.timeLimit);
    if (cancelled(request)) return makeError("request cancelled");

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return makeError("could not start an http request");
    hop.easy = easy.get();

    // An empty "Accept:" removes curl's default header: the request carries
    // only what HTTP itself needs.
    std::unique_ptr<curl_slist, ListDeleter> headers(curl_slist_append(nullptr, "Accept:"));
    if (!options.userAgent.empty()) {
        curl_slist* grown = curl_slist_append(headers.get(), ("User-Agent: " + options.userAgent).c_str());
        if (!grown) return makeError("could not start an http request");
        headers.release();
        headers.reset(grown);
    }
    std::unique_ptr<curl_slist, ListDeleter> connectTo;
    for (const auto& entry : options.connectTo) {
        curl_slist* grown = curl_slist_append(connectTo.get(), entry.c_str());
        if (!grown) return makeError("could not start an http request");
        connectTo.release();
        connectTo.reset(grown);
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A call that ends while its name is still being looked up (cancelled,
    // or the process stopping) leaves the look-up thread to finish alone
    // instead of waiting for it, which a stalled resolver stretches to many
    // seconds.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (connectTo) curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.get());
    if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile && *caFile)
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(remaining.count()));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
    hop.addressPolicy = options.addressPolicy;
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, openCheckedSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &hop);
    if (options.addressPolicy != AddressPolicy::any) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");

    if (curl_multi_add_handle(multi, handle) != CURLM_OK) return makeError("could not start an http request");
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi, handle};

    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) return makeError("http transfer failed");
        bool finished = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                result = message->data.result;
                finished = true;
            }
        }
        if (finished) break;
        // The process's stop wakes the poll below (stopHttpRequests).
        if (cancelled(request)) return makeError("request cancelled");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return timeLimitError(options.timeLimit);
        int wait = static_cast<int>(std::min<long long>(left.count() + 1, 1000));
        curl_multi_poll(multi, nullptr, 0, wait, nullptr);
    }

    if (result == CURLE_OK) return success();
    if (result == CURLE_WRITE_ERROR && (hop.stoppedAtHeaders || hop.overflowed)) return success();
    if (result == CURLE_OPERATION_TIMEDOUT) return timeLimitError(options.timeLimit);
    if (!hop.refusedAddress.empty() && result == CURLE_COULDNT_CONNECT) return makeError(hop.refusedAddress);
    std::string text = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(result));
    // curl refuses a header line of more than 100 KiB as if memory had run out.
    if (result == CURLE_OUT_OF_MEMORY && !hop.headersDone) return makeError("response header too large");
    return makeError(lowerInitial(std::move(text)));
}

}  // namespace

Result<std::string> resolveReference(const std::string& base, const std::string& reference) {
    UrlHandle handle;
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, base.c_str(), 0);
    if (code == CURLUE_OK) code = curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), 0);
    if (code != CURLUE_OK) return makeError(std::string("invalid redirect address: ") + curl_url_strerror(code));
    return getUrlPart(handle.get(), CURLUPART_URL);
}

void prepareHttpsForProcess() {
    // The first initialisation of OpenSSL decides whether it frees its state
    // in an exit handler; this one says no, so that a transfer still running
    // on a worker thread while the process ends (a cover being fetched when
    // the window closes) never meets freed locks and tables.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    initialiseCurlOnce();
}

void stopHttpRequests() {
    requestsStopped.store(true, std::memory_order_relaxed);
    std::lock_guard lock(inFlightMutex);
    for (auto& weak : inFlight)
        if (auto target = weak.lock()) wake(*target);
}

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) { initialiseCurlOnce(); }

Result<HttpResponse> HttpClient::get(const HttpGet& request) const {
    const auto deadline = Clock::now() + options_.timeLimit;
    std::string url = request.url;
    auto failure = [&url](const Error& cause) { return wrapError("get " + url, cause); };

    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) return failure(makeError("could not start an http request"));
    auto wakeTarget = std::make_shared<WakeTarget>();
    wakeTarget->multi = multi.get();
    // Declared after `multi`, so it runs first on every way out.
    struct ClearWakeTarget {
        std::shared_ptr<WakeTarget> target;
        ~ClearWakeTarget() {
            {
                std::lock_guard lock(target->mutex);
                target->multi = nullptr;
            }
            std::lock_guard lock(inFlightMutex);
            std::erase_if(inFlight, [this](const std::weak_ptr<WakeTarget>& weak) {
                auto listed = weak.lock();
                return !listed || listed == target;
            });
        }
    } clearWakeTarget{wakeTarget};
    {
        std::lock_guard lock(inFlightMutex);
        inFlight.push_back(wakeTarget);
    }
    if (request.cancel) request.cancel->addWakeUp([wakeTarget] { wake(*wakeTarget); });

    for (std::size_t requestsMade = 0;;) {
        if (auto https = checkHttps(url); !https.ok()) return failure(https.error());
        Hop hop;
        hop.bodyLimit = request.bodyLimit;
        auto performed = performHop(multi.get(), hop, url, request, options_, deadline);
        ++requestsMade;
        if (!performed.ok()) return failure(performed.error());

        if (isRedirectStatus(hop.status) && hop.locationTooLong)
            return failure(makeError("redirect address longer than " + std::to_string(maxRedirectAddressBytes) +
                                     " bytes"));
        if (isRedirectStatus(hop.status) && !hop.location.empty()) {
            auto target = resolveReference(url, hop.location);
            if (!target.ok()) return failure(target.error());
            auto allowed = options_.redirectCheck ? options_.redirectCheck(target.value(), requestsMade)
                                                  : defaultRedirectCheck(target.value(), requestsMade);
            if (!allowed.ok()) return failure(allowed.error());
            url = std::move(target.value());
            continue;
        }
        if (hop.overflowed && request.overLimit == BodyOverLimit::Fail)
            return failure(makeError("body of more than " + std::to_string(request.bodyLimit) + " bytes"));
        HttpResponse response;
        response.status = hop.status;
        response.body = std::move(hop.body);
        response.truncated = hop.overflowed;
        response.retryAfter = std::move(hop.retryAfter);
        return response;
    }
}

}  // namespace orvina

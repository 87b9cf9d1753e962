/*
 * Finds a cover picture in the cache or downloads it there. fetchArtwork checks the address, looks
 * for the cached file, then tries the candidate addresses one by one until a download passes the
 * image check and is stored. The form and host rules that admit a candidate are applied again to
 * each redirect, through the callback installed in the HTTP client. The table of named hosts is
 * shared by pointer and widens the fixed host lists.
 */
#include "floating/artwork.h"

#include <filesystem>
#include <sys/stat.h>

#include <curl/curl.h>

#include "common/base/atomic_file.h"
#include "common/base/cancel_token.h"
#include "common/base/digest.h"
#include "common/base/file_util.h"
#include "common/base/text.h"
#include "common/http/service_settings.h"
#include "common/http/user_agent.h"
#include "floating/artwork_image.h"

namespace orvina {

namespace {

// Tells only whether the part is present, so an empty one counts as well.
bool hasUrlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    CURLUcode code = curl_url_get(url, part, &text, 0);
    curl_free(text);
    return code == CURLUE_OK;
}

}  // namespace

bool validNotchArtwork(std::string_view address) {
    // curl's parser is the one that will make the request, so the check sees
    // the host exactly as the download would.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url) return false;
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return false;

    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    bool https = lowerAscii(scheme) == "https";
    curl_free(scheme);
    if (!https) return false;

    // Any user name or password, even empty ("https://@host/"), refuses the address.
    if (hasUrlPart(url.get(), CURLUPART_USER) || hasUrlPart(url.get(), CURLUPART_PASSWORD) ||
        hasUrlPart(url.get(), CURLUPART_OPTIONS))
        return false;
    if (hasUrlPart(url.get(), CURLUPART_PORT)) return false;

    return true;
}

bool artworkHostAllowed(std::string_view host, const ContentHosts* named) {
    for (std::string_view exact : services::imageHosts) {
        if (host == exact) return true;
    }
    for (const std::string& suffix : services::artworkDomainSuffixes()) {
        // The suffix starts with a dot, so "node.audius.co" passes while "notaudius.co" and the
        // bare "audius.co" do not.
        if (host.size() > suffix.size() && host.ends_with(suffix)) return true;
    }
    return named && named->knows(host);
}

Result<void> artworkRedirectCheck(const std::string& target, std::size_t requestsMade, const ContentHosts* named) {
    // The form is checked before the host is taken from the target, and both must hold for every
    // hop, or an allowed host could lead the download anywhere.
    if (requestsMade < 3 && validNotchArtwork(target) && artworkHostAllowed(hostOfAddress(target), named))
        return success();
    return makeError("unsupported artwork redirect");
}

HttpClientOptions ArtworkClient::defaultOptions() {
    HttpClientOptions options;
    options.timeLimit = std::chrono::seconds(5);
    options.userAgent = orvinaUserAgent();
    options.addressPolicy = AddressPolicy::publicOnly;
    return options;
}

namespace {

HttpClientOptions withRedirectCheck(HttpClientOptions options, const ContentHosts* named) {
    // The callback keeps the bare pointer, so the table must live as long as the client that holds
    // these options.
    options.redirectCheck = [named](const std::string& target, std::size_t requestsMade) {
        return artworkRedirectCheck(target, requestsMade, named);
    };
    return options;
}

}  // namespace

ArtworkClient::ArtworkClient(HttpClientOptions options, const ContentHosts* named)
    : http_(withRedirectCheck(std::move(options), named)), named_(named) {}

Result<std::string> ArtworkClient::download(const std::string& address,
                                            const std::shared_ptr<CancelToken>& context) const {
    HttpGet request;
    request.url = address;
    request.bodyLimit = artworkBodyLimit;
    request.overLimit = BodyOverLimit::Fail;
    request.cancel = context;
    auto response = http_.get(request);
    if (!response.ok()) return response.error();
    if (response.value().status != 200)
        return makeError("artwork HTTP " + std::to_string(response.value().status));
    return std::move(response.value().body);
}

std::string artworkCachePath(const std::string& root, std::string_view address) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(root, error);
    // If no absolute path can be formed, the root is used as given.
    std::string folder = joinPath(error ? root : absolute.lexically_normal().string(), "Artwork");
    std::string picture = contentPictureKey(address);
    // Hashing gives a file name of fixed length without separators, whatever characters the
    // address holds.
    return joinPath(folder, sha256Hex(picture.empty() ? address : std::string_view(picture)) + ".cover");
}

std::string fetchArtwork(const ArtworkClient& client, const std::string& root,
                         const std::shared_ptr<CancelToken>& context, const std::string& address) {
    if (!validNotchArtwork(address)) return {};
    const std::string path = artworkCachePath(root, address);

    struct stat info {};
    // A regular, non-empty file is accepted without another image check, because files are stored
    // here only after passing it.
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) return path;

    const std::vector<std::string> candidates =
        client.namedHosts() ? client.namedHosts()->addressesOf(address) : std::vector<std::string>{address};
    for (const auto& candidate : candidates) {
        // Asked before each candidate, so a cancelled fetch does not go on to the remaining
        // mirrors.
        if (context && context->cancelled()) return {};
        if (!validNotchArtwork(candidate) || !artworkHostAllowed(hostOfAddress(candidate), client.namedHosts()))
            continue;
        auto body = client.download(candidate, context);
        // A failed download or a body that is no usable picture moves on to the next candidate,
        // and nothing reaches the cache.
        if (!body.ok() || !checkArtworkImage(body.value()).ok()) continue;

        const std::string folder = std::filesystem::path(path).parent_path().string();
        // Failures to write end the search, since another mirror would meet the same local
        // obstacle. The folder is created for its owner alone.
        if (!makeFolders(folder, 0700).ok()) return {};
        // The picture is replaced as a whole, so a reader that finds the path does not see a
        // half-written file.
        if (!replaceFileAtomically(path, body.value(), ".artwork-").ok()) return {};
        return path;
    }
    return {};
}

}  // namespace orvina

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
#include "floating/artwork_image.h"

namespace orvina {

namespace {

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

    char* hostText = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &hostText, 0) != CURLUE_OK) return false;
    std::string host = lowerAscii(hostText);
    curl_free(hostText);

    for (std::string_view exact : services::imageHosts) {
        if (host == exact) return true;
    }
    for (const std::string& suffix : services::artworkDomainSuffixes()) {
        if (host.size() > suffix.size() && host.ends_with(suffix)) return true;
    }
    return false;
}

Result<void> artworkRedirectCheck(const std::string& target, std::size_t requestsMade) {
    if (requestsMade < 3 && validNotchArtwork(target)) return success();
    return makeError("unsupported artwork redirect");
}

HttpClientOptions ArtworkClient::defaultOptions() {
    HttpClientOptions options;
    options.timeLimit = std::chrono::seconds(5);
    options.redirectCheck = artworkRedirectCheck;
    return options;
}

ArtworkClient::ArtworkClient(HttpClientOptions options) : http_(std::move(options)) {}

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
    std::string folder = joinPath(error ? root : absolute.lexically_normal().string(), "Artwork");
    return joinPath(folder, sha256Hex(address) + ".cover");
}

std::string fetchArtwork(const ArtworkClient& client, const std::string& root,
                         const std::shared_ptr<CancelToken>& context, const std::string& address) {
    if (!validNotchArtwork(address)) return {};
    const std::string path = artworkCachePath(root, address);

    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) return path;

    auto body = client.download(address, context);
    if (!body.ok()) return {};
    if (!checkArtworkImage(body.value()).ok()) return {};

    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (!makeFolders(folder, 0700).ok()) return {};
    if (!replaceFileAtomically(path, body.value(), ".artwork-").ok()) return {};
    return path;
}

}  // namespace orvina

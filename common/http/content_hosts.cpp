/*
 * Remembers which hosts and addresses were named for pictures, so that a picture can be looked up
 * under its other addresses. learn() parses each address with libcurl, adds its host to the known
 * hosts and files the address under the picture's key; knows() and addressesOf() read those
 * records back. One mutex guards both records, and each record pairs a hash container for lookup
 * with a vector that holds the order of arrival for forgetting the oldest.
 */
#include "common/http/content_hosts.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace orvina {

namespace {

bool isAlphanumeric(std::string_view text) {
    // The cast matters because isalnum() is undefined for negative values, which a plain char may
    // hold. Empty text passes, so the caller checks the length.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// "150x150.jpg", "640x.jpg", "original.jpg".
bool isPictureVariant(std::string_view name) {
    if (!name.ends_with(".jpg")) return false;
    std::string_view stem = name.substr(0, name.size() - 4);
    if (stem == "original") return true;
    auto cross = stem.find('x');
    // Two to four characters before the "x" and at most four after it: "640x" passes with nothing
    // after, "1x1" does not.
    if (cross == std::string_view::npos || cross < 2 || cross > 4 || stem.size() - cross - 1 > 4) return false;
    auto digits = [](std::string_view part) {
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return digits(stem.substr(0, cross)) && digits(stem.substr(cross + 1));
}

std::string urlPart(std::string_view address, CURLUPart part) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // With no flags set, libcurl refuses an address without a scheme, so a relative one yields an
    // empty string.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(address).c_str(), 0) != CURLUE_OK) return {};
    char* text = nullptr;
    if (curl_url_get(url.get(), part, &text, 0) != CURLUE_OK || !text) return {};
    std::string value(text);
    // The text belongs to libcurl's allocator and is released with curl_free() once copied.
    curl_free(text);
    return value;
}

}  // namespace

std::string contentPictureKey(std::string_view address) {
    std::string path = urlPart(address, CURLUPART_PATH);
    constexpr std::string_view prefix = "/content/";
    if (!std::string_view(path).starts_with(prefix)) return {};
    std::string_view rest = std::string_view(path).substr(prefix.size());
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    std::string_view id = rest.substr(0, slash);
    std::string_view variant = rest.substr(slash + 1);
    // A further slash in the path lands in `variant` and fails the digit test, so deeper paths get
    // no key.
    if (id.size() < 20 || id.size() > 100 || !isAlphanumeric(id) || !isPictureVariant(variant)) return {};
    return std::string(rest);
}

std::string hostOfAddress(std::string_view address) {
    std::string host = urlPart(address, CURLUPART_HOST);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return host;
}

void ContentHosts::keepHost(const std::string& host) {
    // A host already known keeps its place in the order, so age counts from when it was first
    // named. The caller must hold `mu_`.
    if (host.empty() || !hosts_.insert(host).second) return;
    hostOrder_.push_back(host);
    if (hostOrder_.size() > maximumHosts) {
        hosts_.erase(hostOrder_.front());
        hostOrder_.erase(hostOrder_.begin());
    }
}

void ContentHosts::learn(const std::string& address, const std::vector<std::string>& alternatives) {
    std::string key = contentPictureKey(address);
    std::lock_guard lock(mu_);
    // Hosts are kept even when the address has no picture key.
    keepHost(hostOfAddress(address));
    for (const auto& other : alternatives) keepHost(hostOfAddress(other));
    if (key.empty()) return;
    auto [entry, added] = pictures_.try_emplace(key);
    if (added) {
        pictureOrder_.push_back(key);
        if (pictureOrder_.size() > maximumPictures) {
            // The new key is at the back, so the front is another picture, and erasing that from
            // an unordered_map leaves `entry` valid.
            pictures_.erase(pictureOrder_.front());
            pictureOrder_.erase(pictureOrder_.begin());
        }
    }
    auto& known = entry->second;
    auto keep = [&known](const std::string& one) {
        // At most eight addresses are kept for a picture, without duplicates; later ones are
        // ignored.
        if (known.size() < 8 && std::find(known.begin(), known.end(), one) == known.end()) known.push_back(one);
    };
    keep(address);
    for (const auto& other : alternatives) {
        // An alternative with another key is a different picture or size, so only its host is
        // kept.
        if (contentPictureKey(other) == key) keep(other);
    }
}

bool ContentHosts::knows(std::string_view host) const {
    std::lock_guard lock(mu_);
    return hosts_.contains(std::string(host));
}

std::vector<std::string> ContentHosts::addressesOf(const std::string& address) const {
    // The address asked for comes first even when nothing is known about it, so the result is
    // never empty.
    std::vector<std::string> addresses{address};
    std::string key = contentPictureKey(address);
    if (key.empty()) return addresses;
    std::lock_guard lock(mu_);
    auto found = pictures_.find(key);
    if (found == pictures_.end()) return addresses;
    for (const auto& other : found->second) {
        if (other != address) addresses.push_back(other);
    }
    return addresses;
}

}  // namespace orvina

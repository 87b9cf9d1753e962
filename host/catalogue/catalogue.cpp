/*
 * Answers the search, home and related queries with JSON for the page, from either a discovery
 * service or the Audius API. Each query picks its path by the provider in the CatalogueService it
 * is given: discovery answers go through CatalogueClient::loadCatalogue, Audius answers through
 * loadAudius. Both paths fetch with CatalogueClient::fetch, decode the body into CatalogueTrack
 * records and turn those into JSON. An error at any step is returned in place of the list.
 */
#include "host/catalogue/catalogue.h"

#include "host/catalogue/audius.h"
#include "host/catalogue/catalogue_text.h"

namespace orvina {

namespace {

// The search text that is sent, or nullopt when the query is not sent at all.
std::optional<std::string_view> searchText(std::string_view query) {
    std::string_view text = trimWhiteSpace(query);
    // Length is judged after trimming and in code points, not bytes: " a " counts 1 and is not
    // sent, while two letters of three bytes each count 2 and are. The result is a view into
    // `query`, so it must not outlive the caller's text.
    std::size_t characters = countCodePoints(text);
    if (characters < 2 || characters > 100) return std::nullopt;
    return text;
}

Result<nlohmann::json> loadAudius(const CatalogueClient& client, const std::string& url) {
    auto response = client.fetch(url, audiusBodyLimit, BodyOverLimit::Fail);
    if (!response.ok()) return response.error();
    auto tracks = decodeAudiusAnswer(response.value().body);
    if (!tracks.ok()) return tracks.error();
    return nlohmann::json(tracks.value());
}

}  // namespace

HttpClientOptions CatalogueClient::defaultOptions() {
    HttpClientOptions options;
    options.timeLimit = std::chrono::seconds(9);
    options.redirectCheck = [](const std::string&, std::size_t requestsMade) -> Result<void> {
        // The first request counts too: with ten made, nine redirects have been followed and the
        // next is refused.
        if (requestsMade >= 10) return makeError("stopped after 10 redirects");
        return success();
    };
    return options;
}

CatalogueClient::CatalogueClient(HttpClientOptions options) : http_(std::move(options)) {}

Result<HttpResponse> CatalogueClient::fetch(const std::string& url, std::size_t bodyLimit,
                                            BodyOverLimit overLimit) const {
    HttpGet request;
    request.url = url;
    request.bodyLimit = bodyLimit;
    request.overLimit = overLimit;
    auto response = http_.get(request);
    if (!response.ok()) return response.error();
    // The client stops before the body of any other status, so it is never read.
    if (response.value().status != 200)
        return makeError("catalogue HTTP " + std::to_string(response.value().status));
    return response;
}

Result<nlohmann::json> CatalogueClient::loadCatalogue(const std::string& discoveryBase, const std::string& path) const {
    // A cut body can still be decoded, because the decoder ignores whatever follows the first JSON
    // value; loadAudius fails on an oversized body instead.
    auto response = fetch(discoveryBase + path, catalogueBodyLimit, BodyOverLimit::KeepPrefix);
    if (!response.ok()) return response.error();
    auto tracks = decodeCatalogueAnswer(response.value().body);
    if (!tracks.ok()) return tracks.error();
    // A missing list becomes null while an empty one becomes [], so the two stay distinct.
    if (!tracks.value()) return nlohmann::json(nullptr);
    return nlohmann::json(*tracks.value());
}

Result<nlohmann::json> searchCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                       std::string_view query) {
    auto text = searchText(query);
    if (!text) return nlohmann::json::array();
    if (service.provider == CatalogueProvider::discovery)
        return client.loadCatalogue(service.discoveryBase, "songs?" + formParameter("q", *text));
    return loadAudius(client, audiusSearchAddress(service.audiusApiBase, *text));
}

Result<nlohmann::json> homeCatalogue(const CatalogueClient& client, const CatalogueService& service) {
    if (service.provider == CatalogueProvider::discovery) return client.loadCatalogue(service.discoveryBase, "home");
    return loadAudius(client, audiusTrendingAddress(service.audiusApiBase));
}

// Returns [] rather than an error for an id of the wrong form. "audius:ab12" has 11 characters but
// is still turned away, since ":" is not allowed in a catalogue id.
Result<nlohmann::json> relatedCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                        std::string_view id) {
    // Audius has no related query of ours: the continuation searches for the
    // seed's artist instead.
    if (service.provider != CatalogueProvider::discovery || !isCatalogueId(id)) return nlohmann::json::array();
    return client.loadCatalogue(service.discoveryBase, "related?" + formParameter("q", id));
}

}  // namespace orvina

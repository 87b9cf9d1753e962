#include "host/catalogue/catalogue.h"

#include "host/catalogue/catalogue_text.h"
#include "host/http/service_settings.h"

namespace orvina {

HttpClientOptions CatalogueClient::defaultOptions() {
    HttpClientOptions options;
    options.timeLimit = std::chrono::seconds(9);
    options.redirectCheck = [](const std::string&, std::size_t requestsMade) -> Result<void> {
        if (requestsMade >= 10) return makeError("stopped after 10 redirects");
        return success();
    };
    return options;
}

CatalogueClient::CatalogueClient(HttpClientOptions options) : http_(std::move(options)) {}

Result<nlohmann::json> CatalogueClient::loadCatalogue(const std::string& path) const {
    HttpGet request;
    request.url = services::discoveryBaseUrl() + path;
    request.bodyLimit = catalogueBodyLimit;
    request.overLimit = BodyOverLimit::KeepPrefix;
    auto response = http_.get(request);
    if (!response.ok()) return response.error();
    // The client stops before the body of any other status, so it is never read.
    if (response.value().status != 200)
        return makeError("catalogue HTTP " + std::to_string(response.value().status));
    auto tracks = decodeCatalogueAnswer(response.value().body);
    if (!tracks.ok()) return tracks.error();
    if (!tracks.value()) return nlohmann::json(nullptr);
    return nlohmann::json(*tracks.value());
}

Result<nlohmann::json> searchCatalogue(const CatalogueClient& client, std::string_view query) {
    std::string_view text = trimWhiteSpace(query);
    std::size_t characters = countCodePoints(text);
    if (characters < 2 || characters > 100) return nlohmann::json::array();
    return client.loadCatalogue("songs?" + formParameter("q", text));
}

Result<nlohmann::json> homeCatalogue(const CatalogueClient& client) { return client.loadCatalogue("home"); }

Result<nlohmann::json> relatedCatalogue(const CatalogueClient& client, std::string_view id) {
    if (!isCatalogueId(id)) return nlohmann::json::array();
    return client.loadCatalogue("related?" + formParameter("q", id));
}

}  // namespace orvina

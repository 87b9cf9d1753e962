// The online catalogue: the three queries behind Desktop's bound methods,
// answered by the listener's discovery service when one is configured, else
// by the public Audius API, over the one shared catalogue client.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"
#include "common/http/http_client.h"
#include "host/catalogue/online_music.h"

namespace orvina {

// One catalogue entry, passed to the page unchanged.
struct CatalogueTrack {
    std::string ID;      // "id"
    std::string Title;   // "title"
    std::string Artist;  // "artist"
    std::string Album;   // "album": left out of the page's record when empty
    std::string Cover;   // "cover"
    std::optional<std::vector<std::string>> Mirrors;  // "mirrors": null when the answer has none
};
void to_json(nlohmann::json& out, const CatalogueTrack& track);

// Only this much of a discovery answer is read; a value still open at the limit is a decoding error.
inline constexpr std::size_t catalogueBodyLimit = 1048576;

// One JSON value from the start of `body` (anything after it is ignored),
// which must be an object. Keys match without regard to letter case, the
// first matching member winning. Gives the "items" list, or nullopt when the
// object has no "items" member or it is null.
Result<std::optional<std::vector<CatalogueTrack>>> decodeCatalogueAnswer(std::string_view body);

class CatalogueClient {
public:
    // 9 seconds per call, at most nine redirects followed.
    static HttpClientOptions defaultOptions();
    explicit CatalogueClient(HttpClientOptions options = defaultOptions());

    // GET of `url`, reading at most `bodyLimit` bytes of a 200 answer; any
    // other status is the error "catalogue HTTP N", its body unread.
    Result<HttpResponse> fetch(const std::string& url, std::size_t bodyLimit, BodyOverLimit overLimit) const;

    // GET of the discovery base followed by `path`: the "items" list as
    // JSON, null when the answer has none, or the error.
    Result<nlohmann::json> loadCatalogue(const std::string& discoveryBase, const std::string& path) const;

private:
    HttpClient http_;
};

// The three queries. Search text is trimmed and must hold 2 to 100
// characters; related songs come only from a discovery service and only for
// an 11-character id; otherwise the answer is [] and nothing is sent.
Result<nlohmann::json> searchCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                       std::string_view query);
Result<nlohmann::json> homeCatalogue(const CatalogueClient& client, const CatalogueService& service);
Result<nlohmann::json> relatedCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                        std::string_view id);

}  // namespace orvina

/*
 * Answers the page's catalogue queries as JSON. Each query that takes input checks it first, and
 * unsuitable input gives an empty list, or an error from onlineTrack, without a request. The
 * search, home and related queries then depend on the configured provider, while the artist and
 * single-song queries concern Audius alone. Audius requests pass through the client's one request
 * gate, and the hosts of the covers in decoded tracks are noted for the artwork cache before the
 * answer is returned.
 */
#include "host/catalogue/catalogue.h"

#include "common/http/user_agent.h"
#include "host/catalogue/audius.h"
#include "host/catalogue/catalogue_text.h"

namespace orvina {

namespace {

// The search text that is sent, or nullopt when the query is not sent at all.
std::optional<std::string_view> searchText(std::string_view query) {
    // The result is a view into the caller's query, so that text must outlive it.
    std::string_view text = trimWhiteSpace(query);
    // Characters are counted as code points, not bytes: a two-letter Cyrillic word is four bytes
    // but counts as 2 and is sent.
    std::size_t characters = countCodePoints(text);
    if (characters < 2 || characters > 100) return std::nullopt;
    return text;
}

// The members are filled by position, base first and then key. Both are strings, so a swap would
// still compile.
AudiusAddresses audiusAddresses(const CatalogueService& service) {
    return {service.audiusApiBase, service.audiusApiKey};
}

// An answer of the API as text, or the error its status stands for.
Result<std::string> audiusBody(const CatalogueClient& client, const std::string& url) {
    // fetchAudius reports only a failed request as an error; an answer of any status arrives here
    // and is sorted out below.
    auto response = client.fetchAudius(url);
    if (!response.ok()) return response.error();
    long status = response.value().status;
    if (status == 429 || status == 503)
        return makeError("the service is busy: catalogue HTTP " + std::to_string(status));
    if (status != 200) return makeError("catalogue HTTP " + std::to_string(status));
    return std::move(response.value().body);
}

// The artwork cache may fetch a picture from the hosts its answer named.
void noteCovers(const CatalogueClient& client, const std::vector<CatalogueTrack>& tracks) {
    // The client may have been made without a host list, in which case nothing is noted.
    ContentHosts* hosts = client.contentHosts();
    if (!hosts) return;
    for (const auto& track : tracks) {
        if (!track.Cover.empty()) hosts->learn(track.Cover, track.Mirrors.value_or(std::vector<std::string>{}));
    }
}

// The common path of the queries that answer with a list of Audius tracks. `query` is only the
// name used in the log.
Result<nlohmann::json> loadAudius(const CatalogueClient& client, const std::string& url, std::string_view query) {
    auto body = audiusBody(client, url);
    if (!body.ok()) return body.error();
    AnswerTally tally;
    auto tracks = decodeAudiusAnswer(body.value(), &tally);
    // Logged before the result is looked at, so malformed entries are reported even when the whole
    // answer is refused.
    logMalformedEntries(query, tally);
    if (!tracks.ok()) return tracks.error();
    noteCovers(client, tracks.value());
    return nlohmann::json(tracks.value());
}

const char* verdictName(const DecodedTrack& decoded) {
    switch (decoded.verdict) {
        case TrackVerdict::removed: return "removed";
        case TrackVerdict::supportersOnly: return "supporters";
        default: return decoded.track && decoded.track->PreviewOnly ? "preview" : "playable";
    }
}

}  // namespace

HttpClientOptions CatalogueClient::defaultOptions() {
    HttpClientOptions options;
    options.timeLimit = std::chrono::seconds(9);
    options.userAgent = orvinaUserAgent();
    // The first request counts too: the ninth redirect comes with 9 requests made and is followed,
    // the tenth comes with 10 and is refused.
    options.redirectCheck = [](const std::string&, std::size_t requestsMade) -> Result<void> {
        if (requestsMade >= 10) return makeError("stopped after 10 redirects");
        return success();
    };
    return options;
}

// `contentHosts` is kept as a plain pointer and not owned, so it must outlive the client.
CatalogueClient::CatalogueClient(HttpClientOptions options, ContentHosts* contentHosts)
    : http_(std::move(options)), contentHosts_(contentHosts) {}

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

Result<HttpResponse> CatalogueClient::fetchAudius(const std::string& url) const {
    // A turn is waited for within the call's own time limit.
    auto latest = RequestGate::Clock::now() + http_.options().timeLimit / 2;
    // The gate is entered before anything is sent; when it gives no turn, no request is made.
    if (auto turn = audiusGate_.enter(latest); !turn.ok()) return wrapError("get " + url, turn.error());
    HttpGet request;
    request.url = url;
    request.bodyLimit = audiusBodyLimit;
    // An oversized Audius answer fails as a whole, unlike a discovery answer, whose beginning is
    // kept.
    request.overLimit = BodyOverLimit::Fail;
    auto response = http_.get(request);
    if (!response.ok()) return response.error();
    // Each answer is reported whatever its status, since the gate learns from 429 and 503 when to
    // hold back. A request that got no answer has already returned above and tells the gate
    // nothing.
    audiusGate_.answered(response.value().status, response.value().retryAfter);
    return response;
}

Result<nlohmann::json> CatalogueClient::loadCatalogue(const std::string& discoveryBase, const std::string& path) const {
    // Only the start of a long answer is kept, which is enough when its JSON value ends within the
    // limit.
    auto response = fetch(discoveryBase + path, catalogueBodyLimit, BodyOverLimit::KeepPrefix);
    if (!response.ok()) return response.error();
    AnswerTally tally;
    auto tracks = decodeCatalogueAnswer(response.value().body, &tally);
    // The part from "?" on is cut off so that the listener's search text stays out of the log:
    // "songs?q=abc" is logged as "songs". A path without "?", such as "home", is logged whole.
    logMalformedEntries(path.substr(0, path.find('?')), tally);
    if (!tracks.ok()) return tracks.error();
    // A missing list becomes JSON null, which the page can tell from an empty one.
    if (!tracks.value()) return nlohmann::json(nullptr);
    return nlohmann::json(*tracks.value());
}

Result<nlohmann::json> searchCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                       std::string_view query) {
    return searchCatalogueFrom(client, service, query, 0);
}

Result<nlohmann::json> searchCatalogueFrom(const CatalogueClient& client, const CatalogueService& service,
                                           std::string_view query, std::int64_t offset) {
    auto text = searchText(query);
    // The upper bound on the offset also makes the narrowing to int further down lossless.
    if (!text || offset < 0 || offset > 500) return nlohmann::json::array();
    if (service.provider == CatalogueProvider::discovery) {
        // The discovery request carries no offset, so without this a further page would repeat the
        // first.
        if (offset > 0) return nlohmann::json::array();
        return client.loadCatalogue(service.discoveryBase, "songs?" + formParameter("q", *text));
    }
    return loadAudius(client, audiusAddresses(service).search(*text, static_cast<int>(offset)), "audius search");
}

Result<nlohmann::json> homeCatalogue(const CatalogueClient& client, const CatalogueService& service) {
    if (service.provider == CatalogueProvider::discovery) return client.loadCatalogue(service.discoveryBase, "home");
    return loadAudius(client, audiusAddresses(service).trending(), "audius trending");
}

Result<nlohmann::json> relatedCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                        std::string_view id) {
    // Audius songs find their neighbours through their artist
    // (artistCatalogue and relatedArtists).
    if (service.provider != CatalogueProvider::discovery || !isCatalogueId(id)) return nlohmann::json::array();
    return client.loadCatalogue(service.discoveryBase, "related?" + formParameter("q", id));
}

// The provider is not consulted: the request goes to Audius even when a discovery service is
// configured.
Result<nlohmann::json> artistCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                       std::string_view artistId) {
    if (!isAudiusHashId(artistId)) return nlohmann::json::array();
    return loadAudius(client, audiusAddresses(service).artistTracks(artistId), "audius artist");
}

// The answer lists artists rather than tracks, so it has its own decoder instead of going through
// loadAudius, and there are no covers to note.
Result<nlohmann::json> relatedArtists(const CatalogueClient& client, const CatalogueService& service,
                                      std::string_view artistId) {
    if (!isAudiusHashId(artistId)) return nlohmann::json::array();
    auto body = audiusBody(client, audiusAddresses(service).relatedArtists(artistId));
    if (!body.ok()) return body.error();
    AnswerTally tally;
    auto artists = decodeAudiusUsersAnswer(body.value(), &tally);
    logMalformedEntries("audius related artists", tally);
    if (!artists.ok()) return artists.error();
    return nlohmann::json(artists.value());
}

Result<nlohmann::json> onlineTrack(const CatalogueClient& client, const CatalogueService& service,
                                   std::string_view id) {
    if (!isAudiusId(id)) return makeError("look up song: not an Audius song");
    // The API wants the bare id, so the 7 characters of "audius:" are dropped: "audius:abc12" is
    // asked for as "abc12". The client is called directly, not through audiusBody, because a 404
    // is a valid outcome here and not an error.
    auto response = client.fetchAudius(audiusAddresses(service).track(id.substr(std::string_view("audius:").size())));
    if (!response.ok()) return response.error();
    long status = response.value().status;
    // The API answers 404 for a song it no longer lists.
    if (status == 404) return nlohmann::json{{"state", "removed"}};
    if (status == 429 || status == 503)
        return makeError("the service is busy: catalogue HTTP " + std::to_string(status));
    if (status != 200) return makeError("catalogue HTTP " + std::to_string(status));
    auto decoded = decodeAudiusTrackAnswer(response.value().body);
    if (!decoded.ok()) return decoded.error();
    nlohmann::json answer = {{"state", verdictName(decoded.value())}};
    // Only an offered song carries a record. A removed or supporters-only one is answered with its
    // state alone.
    if (decoded.value().track) {
        noteCovers(client, {*decoded.value().track});
        answer["track"] = *decoded.value().track;
    }
    return answer;
}

}  // namespace orvina

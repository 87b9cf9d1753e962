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
#include "common/http/content_hosts.h"
#include "common/http/http_client.h"
#include "host/catalogue/online_music.h"
#include "host/catalogue/request_gate.h"

namespace orvina {

// One catalogue entry, passed to the page unchanged.
struct CatalogueTrack {
    std::string ID;      // "id"
    std::string Title;   // "title"
    std::string Artist;  // "artist"
    std::string Album;   // "album": left out of the page's record when empty
    std::string Cover;   // "cover"
    std::optional<std::vector<std::string>> Mirrors;  // "mirrors": null when the answer has none

    // What only Audius answers give; each is left out of the page's record
    // when empty.
    std::string ArtistID;   // "artistId": the artist's Audius id
    std::string Handle;     // "handle": the artist's Audius handle
    std::string Genre;      // "genre"
    std::string Permalink;  // "permalink": the song's page on audius.co
    std::optional<double> Duration;  // "duration", in seconds
    bool PreviewOnly = false;        // "preview": true when only a preview may be played
    // "sources": the signed addresses of the audio (of the preview when
    // PreviewOnly) on each host that holds it. They expire within two days,
    // so the page keeps them only in memory.
    std::vector<std::string> Sources;
};
void to_json(nlohmann::json& out, const CatalogueTrack& track);

// How many entries of an answer were read and how many were left out as
// malformed (the first one's reason kept for the log).
struct AnswerTally {
    std::size_t entries = 0;
    std::size_t malformed = 0;
    std::string firstProblem;
};
// One line on standard error when an answer had malformed entries.
void logMalformedEntries(std::string_view answer, const AnswerTally& tally);

// Only this much of a discovery answer is read; a value still open at the limit is a decoding error.
inline constexpr std::size_t catalogueBodyLimit = 1048576;

// One JSON value from the start of `body` (anything after it is ignored),
// which must be an object. Keys match without regard to letter case, the
// first matching member winning. Gives the "items" list, or nullopt when the
// object has no "items" member or it is null. An entry of the wrong shape is
// left out and counted in `tally`; only a list none of whose entries could be
// read is an error.
Result<std::optional<std::vector<CatalogueTrack>>> decodeCatalogueAnswer(std::string_view body,
                                                                         AnswerTally* tally = nullptr);

class CatalogueClient {
public:
    // 9 seconds per call, at most nine redirects followed, Orvina's User-Agent.
    static HttpClientOptions defaultOptions();
    // The hosts of the pictures that Audius answers name are noted in
    // `contentHosts` (when given), so that the artwork cache may fetch them.
    explicit CatalogueClient(HttpClientOptions options = defaultOptions(), ContentHosts* contentHosts = nullptr);

    // GET of `url`, reading at most `bodyLimit` bytes of a 200 answer; any
    // other status is the error "catalogue HTTP N", its body unread.
    Result<HttpResponse> fetch(const std::string& url, std::size_t bodyLimit, BodyOverLimit overLimit) const;

    // GET of the discovery base followed by `path`: the "items" list as
    // JSON, null when the answer has none, or the error.
    Result<nlohmann::json> loadCatalogue(const std::string& discoveryBase, const std::string& path) const;

    // GET of an Audius API address through the request gate: the answer of
    // any status (429 and 503 start the gate's back-off; a call made while it
    // lasts fails at once with "the service is busy: …").
    Result<HttpResponse> fetchAudius(const std::string& url) const;

    ContentHosts* contentHosts() const { return contentHosts_; }

private:
    HttpClient http_;
    ContentHosts* contentHosts_;
    mutable RequestGate audiusGate_;
};

// The three queries. Search text is trimmed and must hold 2 to 100
// characters; related songs come only from a discovery service and only for
// an 11-character id; otherwise the answer is [] and nothing is sent.
Result<nlohmann::json> searchCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                       std::string_view query);
Result<nlohmann::json> homeCatalogue(const CatalogueClient& client, const CatalogueService& service);
Result<nlohmann::json> relatedCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                        std::string_view id);

// More results of a search, from the `offset`-th on (Audius only: a
// discovery service answers one page, so its further pages are []).
Result<nlohmann::json> searchCatalogueFrom(const CatalogueClient& client, const CatalogueService& service,
                                           std::string_view query, std::int64_t offset);
// An Audius artist's songs, most played first; [] for an id of another form.
Result<nlohmann::json> artistCatalogue(const CatalogueClient& client, const CatalogueService& service,
                                       std::string_view artistId);
// The artists Audius finds related to one, as {id, name, handle}; [] for an id of another form.
Result<nlohmann::json> relatedArtists(const CatalogueClient& client, const CatalogueService& service,
                                      std::string_view artistId);
// One "audius:" song asked for again: {"state": "playable", "preview",
// "supporters" or "removed", "track": the record, when it can be offered}.
// The page asks after a stream failed, and for fresh addresses of a saved song.
Result<nlohmann::json> onlineTrack(const CatalogueClient& client, const CatalogueService& service,
                                   std::string_view id);

}  // namespace orvina

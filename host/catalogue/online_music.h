// Which online catalogue the host asks and where the page streams from: the
// listener's own discovery service when one is configured, else the public
// Audius API. The Settings dialog saves a choice; the environment variables
// ORVINA_DISCOVERY_URL and ORVINA_AUDIUS_API_URL win over it for the run.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/result.h"

namespace orvina {

enum class CatalogueProvider { audius, discovery };

// What the Settings dialog saved. The discovery address is kept while Audius
// is chosen, so that switching back does not make the listener type it again.
struct OnlineMusicChoice {
    CatalogueProvider provider = CatalogueProvider::audius;
    std::string discoveryAddress;  // a checked discovery base ending in "/", or ""

    bool operator==(const OnlineMusicChoice&) const = default;
};

// The two environment variables as read at start; "" when unset or empty.
struct ServiceEnvironment {
    std::string discoveryUrl;
    std::string audiusApiUrl;
};
ServiceEnvironment readServiceEnvironment();

// Every variable that is set must hold an https address; the error names it.
Result<void> checkServiceEnvironment(const ServiceEnvironment& environment);

// Where the effective provider came from.
enum class ChoiceSource { builtIn, settings, environment };

// The settings in force: one immutable snapshot, shared by every query made
// while it was current.
struct CatalogueService {
    CatalogueProvider provider = CatalogueProvider::audius;
    ChoiceSource source = ChoiceSource::builtIn;
    std::string discoveryBase;  // ends in "/"; "" when no discovery service is configured
    std::string audiusApiBase;  // without a final "/"
    bool audiusOverridden = false;  // the base came from ORVINA_AUDIUS_API_URL
    std::string audiusApiKey;       // the listener's own key, or ""
    OnlineMusicChoice saved;
};

// A discovery service's base as the catalogue and the page use it: a checked
// https address with a final "/" added when missing.
Result<std::string> discoveryBaseAddress(std::string_view text);
// The Audius API's base: a checked https address without a final "/".
Result<std::string> audiusApiAddress(std::string_view text);

// ORVINA_DISCOVERY_URL chooses the discovery service and ORVINA_AUDIUS_API_URL
// chooses Audius; when neither is set, the saved choice decides, and without
// one it is Audius at its public address.
CatalogueService effectiveService(const ServiceEnvironment& environment, const OnlineMusicChoice& saved);

// Sources of the page's media policy for the catalogue's streams: the
// discovery service's origin when one is configured and any HTTPS host, for
// the Audius API hands each stream to one of its many storage nodes (see
// streamSources in online_music.cpp for why this is safe enough).
std::vector<std::string> streamSources(const CatalogueService& service);

// The services a listener pointed Orvina at (not the public defaults): their
// certificates may come from an authority that only SSL_CERT_FILE knows.
std::vector<std::string> listenerServiceAddresses(const CatalogueService& service);

// The settings as the page reads them (its meta "orvina-services" and the
// answer of SetOnlineMusic): provider, source, discoveryBase, audiusApiBase,
// savedProvider, savedDiscovery, audiusApiKey.
nlohmann::json servicesForPage(const CatalogueService& service);

// The saved choice lives in a small JSON file of this name in the library
// folder, beside the library it serves. An absent or unreadable file
// reads as Audius; the file is replaced atomically.
inline constexpr std::string_view onlineMusicFileName = "online-music.json";
OnlineMusicChoice readOnlineMusicChoice(const std::string& path);
Result<void> saveOnlineMusicChoice(const std::string& path, const OnlineMusicChoice& choice);

// A choice in the page's words: provider "audius" or "discovery" and the
// address typed for the discovery service, which must be valid when that
// service is chosen. With Audius an invalid or empty address keeps the
// previous one.
Result<OnlineMusicChoice> choiceFromPage(std::string_view provider, std::string_view address,
                                         const OnlineMusicChoice& previous);

// The settings in force, safe to read from any worker while the page changes them.
class OnlineMusic {
public:
    // Reads the saved choice from `settingsPath` ("" keeps nothing on disk).
    OnlineMusic(ServiceEnvironment environment, std::string settingsPath);

    std::shared_ptr<const CatalogueService> current() const;

    // Checks, saves and applies a choice from the page; gives the settings now in force.
    Result<std::shared_ptr<const CatalogueService>> choose(std::string_view provider, std::string_view address);

    // Checks, saves and applies the listener's Audius API key ("" for none).
    Result<std::shared_ptr<const CatalogueService>> chooseApiKey(std::string_view key);

private:
    const ServiceEnvironment environment_;
    const std::string settingsPath_;
    const std::string keyPath_;  // beside the settings; "" with them
    mutable std::mutex mutex_;
    std::shared_ptr<const CatalogueService> current_;
};

// The Settings dialog's change: chooses on `music`, tells `changed` of the
// settings now in force, and answers them as the page reads them.
Result<nlohmann::json> setOnlineMusic(OnlineMusic& music, std::string_view provider, std::string_view address,
                                      const std::function<void(const CatalogueService&)>& changed);
// The Settings dialog's Audius API key: saved and applied at once; answers
// the settings now in force as the page reads them.
Result<nlohmann::json> setAudiusApiKey(OnlineMusic& music, std::string_view key);

}  // namespace orvina

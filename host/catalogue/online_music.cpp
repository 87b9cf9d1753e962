#include "host/catalogue/online_music.h"

#include <algorithm>
#include <cstdlib>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "common/base/json_input.h"
#include "common/http/service_settings.h"

namespace orvina {

namespace {

// The saved choice is a few hundred bytes; anything much larger is not ours.
constexpr JsonInputLimits choiceFileLimits{64 * 1024, 4};

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

const char* providerName(CatalogueProvider provider) {
    return provider == CatalogueProvider::discovery ? "discovery" : "audius";
}

const char* sourceName(ChoiceSource source) {
    switch (source) {
        case ChoiceSource::environment: return "environment";
        case ChoiceSource::settings: return "settings";
        default: return "default";
    }
}

// "https://host:*": every port of the host of an https address.
std::string hostOnAnyPort(std::string_view url) {
    std::string origin = services::originOf(url);
    std::size_t hostStart = origin.find("://");
    if (hostStart == std::string::npos) return origin;
    hostStart += 3;
    std::size_t hostEnd = origin.size();
    if (origin.compare(hostStart, 1, "[") == 0) {
        hostEnd = origin.find(']', hostStart);
        hostEnd = hostEnd == std::string::npos ? origin.size() : hostEnd + 1;
    } else if (auto colon = origin.find(':', hostStart); colon != std::string::npos) {
        hostEnd = colon;
    }
    return origin.substr(0, hostEnd) + ":*";
}

void addSource(std::vector<std::string>& sources, std::string source) {
    if (!source.empty() && std::find(sources.begin(), sources.end(), source) == sources.end())
        sources.push_back(std::move(source));
}

}  // namespace

ServiceEnvironment readServiceEnvironment() {
    return {environmentValue("ORVINA_DISCOVERY_URL"), environmentValue("ORVINA_AUDIUS_API_URL")};
}

Result<void> checkServiceEnvironment(const ServiceEnvironment& environment) {
    if (!environment.discoveryUrl.empty()) {
        if (auto checked = discoveryBaseAddress(environment.discoveryUrl); !checked.ok())
            return wrapError("ORVINA_DISCOVERY_URL", checked.error());
    }
    if (!environment.audiusApiUrl.empty()) {
        if (auto checked = audiusApiAddress(environment.audiusApiUrl); !checked.ok())
            return wrapError("ORVINA_AUDIUS_API_URL", checked.error());
    }
    return success();
}

Result<std::string> discoveryBaseAddress(std::string_view text) {
    auto address = services::httpsServiceAddress(text);
    if (!address.ok()) return address.error();
    std::string base = std::move(address.value());
    if (base.back() != '/') base += '/';
    return base;
}

Result<std::string> audiusApiAddress(std::string_view text) {
    auto address = services::httpsServiceAddress(text);
    if (!address.ok()) return address.error();
    std::string base = std::move(address.value());
    while (base.size() > std::string_view("https://x").size() && base.back() == '/') base.pop_back();
    return base;
}

CatalogueService effectiveService(const ServiceEnvironment& environment, const OnlineMusicChoice& saved) {
    CatalogueService service;
    service.saved = saved;
    service.audiusApiBase = services::defaultAudiusApiBase();
    // Invalid variables stop the start (checkServiceEnvironment), so here they count as unset.
    auto audius = environment.audiusApiUrl.empty() ? Result<std::string>(makeError("unset"))
                                                   : audiusApiAddress(environment.audiusApiUrl);
    if (audius.ok()) {
        service.audiusApiBase = audius.value();
        service.audiusOverridden = true;
    }
    auto discovery = environment.discoveryUrl.empty() ? Result<std::string>(makeError("unset"))
                                                      : discoveryBaseAddress(environment.discoveryUrl);
    if (discovery.ok()) {
        service.provider = CatalogueProvider::discovery;
        service.discoveryBase = discovery.value();
        service.source = ChoiceSource::environment;
    } else if (audius.ok()) {
        service.provider = CatalogueProvider::audius;
        service.source = ChoiceSource::environment;
    } else if (saved.provider == CatalogueProvider::discovery && !saved.discoveryAddress.empty()) {
        service.provider = CatalogueProvider::discovery;
        service.discoveryBase = saved.discoveryAddress;
        service.source = ChoiceSource::settings;
    } else {
        service.provider = CatalogueProvider::audius;
        service.source = ChoiceSource::builtIn;
    }
    return service;
}

std::vector<std::string> streamSources(const CatalogueService& service) {
    std::vector<std::string> sources;
    if (!service.discoveryBase.empty()) addSource(sources, services::originOf(service.discoveryBase));
    // Audius streams answer with a redirect to the node that holds the song.
    // The public API sends them below the Audius domains; a node of the
    // listener's own (ORVINA_AUDIUS_API_URL) may hand them to a server beside
    // it, so its host is admitted on every port, as the web view trusts the
    // host's certificate on every port.
    if (service.audiusOverridden) addSource(sources, hostOnAnyPort(service.audiusApiBase));
    else addSource(sources, services::originOf(service.audiusApiBase));
    for (auto domain : services::audiusDomains) {
        std::string source = "https://*.";
        source += domain;
        addSource(sources, std::move(source));
    }
    std::string storage = "https://*.";
    storage += services::objectStorageDomain;
    addSource(sources, std::move(storage));
    return sources;
}

std::vector<std::string> listenerServiceAddresses(const CatalogueService& service) {
    std::vector<std::string> addresses;
    if (!service.discoveryBase.empty()) addresses.push_back(service.discoveryBase);
    if (service.audiusOverridden) addresses.push_back(service.audiusApiBase);
    return addresses;
}

nlohmann::json servicesForPage(const CatalogueService& service) {
    return {
        {"provider", providerName(service.provider)},
        {"source", sourceName(service.source)},
        {"discoveryBase", service.discoveryBase},
        {"audiusApiBase", service.audiusApiBase},
        {"savedProvider", providerName(service.saved.provider)},
        {"savedDiscovery", service.saved.discoveryAddress},
    };
}

OnlineMusicChoice readOnlineMusicChoice(const std::string& path) {
    OnlineMusicChoice choice;
    auto bytes = readFileIfExists(path, choiceFileLimits.maxBytes);
    if (!bytes.ok() || !bytes.value()) return choice;
    auto parsed = parseJsonInput(*bytes.value(), choiceFileLimits);
    if (!parsed.ok() || !parsed.value().is_object()) return choice;
    const auto& record = parsed.value();
    if (auto address = record.find("discovery"); address != record.end() && address->is_string()) {
        if (auto base = discoveryBaseAddress(address->get<std::string>()); base.ok())
            choice.discoveryAddress = base.value();
    }
    if (auto provider = record.find("provider"); provider != record.end() && *provider == "discovery" &&
                                                 !choice.discoveryAddress.empty())
        choice.provider = CatalogueProvider::discovery;
    return choice;
}

Result<void> saveOnlineMusicChoice(const std::string& path, const OnlineMusicChoice& choice) {
    nlohmann::json record = {{"provider", providerName(choice.provider)}, {"discovery", choice.discoveryAddress}};
    auto saved = replaceFileAtomically(path, record.dump() + "\n", ".online-music-");
    if (!saved.ok()) return wrapError("save online music setting", saved.error());
    return success();
}

Result<OnlineMusicChoice> choiceFromPage(std::string_view provider, std::string_view address,
                                         const OnlineMusicChoice& previous) {
    OnlineMusicChoice choice = previous;
    if (provider == "discovery") {
        auto base = discoveryBaseAddress(address);
        if (!base.ok()) return base.error();
        choice.provider = CatalogueProvider::discovery;
        choice.discoveryAddress = base.value();
        return choice;
    }
    if (provider != "audius") return makeError("unknown online music service");
    choice.provider = CatalogueProvider::audius;
    if (auto base = discoveryBaseAddress(address); base.ok()) choice.discoveryAddress = base.value();
    return choice;
}

OnlineMusic::OnlineMusic(ServiceEnvironment environment, std::string settingsPath)
    : environment_(std::move(environment)), settingsPath_(std::move(settingsPath)) {
    OnlineMusicChoice saved = settingsPath_.empty() ? OnlineMusicChoice{} : readOnlineMusicChoice(settingsPath_);
    current_ = std::make_shared<const CatalogueService>(effectiveService(environment_, saved));
}

std::shared_ptr<const CatalogueService> OnlineMusic::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

Result<std::shared_ptr<const CatalogueService>> OnlineMusic::choose(std::string_view provider,
                                                                    std::string_view address) {
    std::lock_guard lock(mutex_);
    auto choice = choiceFromPage(provider, address, current_->saved);
    if (!choice.ok()) return choice.error();
    if (!settingsPath_.empty() && !(choice.value() == current_->saved)) {
        if (auto saved = saveOnlineMusicChoice(settingsPath_, choice.value()); !saved.ok()) return saved.error();
    }
    current_ = std::make_shared<const CatalogueService>(effectiveService(environment_, choice.value()));
    return current_;
}

Result<nlohmann::json> setOnlineMusic(OnlineMusic& music, std::string_view provider, std::string_view address,
                                      const std::function<void(const CatalogueService&)>& changed) {
    auto chosen = music.choose(provider, address);
    if (!chosen.ok()) return chosen.error();
    if (changed) changed(*chosen.value());
    return servicesForPage(*chosen.value());
}

}  // namespace orvina

/*
 * Works out which catalogue service is in force from the environment variables and the saved
 * choice, and lets the page change it during the run. effectiveService builds a CatalogueService
 * snapshot; OnlineMusic keeps the current one behind a mutex and replaces it whole, so a reader
 * keeps the one it took. A change is checked, then saved, then swapped in, and a failure in either
 * of the first two steps leaves the settings in force as they were. The functions at the end
 * answer the page with the result as JSON.
 */
#include "host/catalogue/online_music.h"

#include <algorithm>
#include <cstdlib>

#include "common/base/atomic_file.h"
#include "common/base/file_util.h"
#include "common/base/json_input.h"
#include "common/http/service_settings.h"
#include "host/catalogue/audius_key.h"

namespace orvina {

namespace {

// The saved choice is a few hundred bytes; anything much larger is not ours.
constexpr JsonInputLimits choiceFileLimits{64 * 1024, 4};

// getenv gives null for an unset variable; turning that into "" makes unset and empty the same to
// the code below.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// These words go into the saved file as well as to the page, and readOnlineMusicChoice and
// choiceFromPage compare against them. If "discovery" changed here alone, a saved discovery choice
// would read back as Audius.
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

// Keeps the order of first appearance and drops empty strings and repeats, so callers can add
// without checking.
void addSource(std::vector<std::string>& sources, std::string source) {
    if (!source.empty() && std::find(sources.begin(), sources.end(), source) == sources.end())
        sources.push_back(std::move(source));
}

}  // namespace

ServiceEnvironment readServiceEnvironment() {
    return {environmentValue("ORVINA_DISCOVERY_URL"), environmentValue("ORVINA_AUDIUS_API_URL")};
}

// Uses the same two address functions as effectiveService, so a value accepted here is accepted
// there. With both variables wrong, the error names the discovery one, which is checked first.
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
    // back() needs a non-empty string, so this relies on a checked address never being empty. A
    // base ending in "/music" becomes "/music/"; one that already ends in "/" stays as it is.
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

// Leaves audiusApiKey empty, as the key is part of neither argument; the callers in OnlineMusic
// fill it in.
CatalogueService effectiveService(const ServiceEnvironment& environment, const OnlineMusicChoice& saved) {
    CatalogueService service;
    service.saved = saved;
    service.audiusApiBase = services::defaultAudiusApiBase();
    // Invalid variables stop the start (checkServiceEnvironment), so here they count as unset.
    auto audius = environment.audiusApiUrl.empty() ? Result<std::string>(makeError("unset"))
                                                   : audiusApiAddress(environment.audiusApiUrl);
    // The Audius address is applied before the provider is chosen. With both variables set,
    // discovery is the provider, yet audiusApiBase still holds the override and audiusOverridden
    // is true.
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
        // discoveryBase stays empty here even if a discovery address is saved, so streamSources
        // and listenerServiceAddresses leave that service out. The page still sees it through
        // `saved`.
        service.provider = CatalogueProvider::audius;
        service.source = ChoiceSource::environment;
    } else if (saved.provider == CatalogueProvider::discovery && !saved.discoveryAddress.empty()) {
        service.provider = CatalogueProvider::discovery;
        service.discoveryBase = saved.discoveryAddress;
        service.source = ChoiceSource::settings;
    } else {
        service.provider = CatalogueProvider::audius;
        // A saved choice of Audius ends here as well, so its source is builtIn and not settings.
        service.source = ChoiceSource::builtIn;
    }
    return service;
}

std::vector<std::string> streamSources(const CatalogueService& service) {
    std::vector<std::string> sources;
    if (!service.discoveryBase.empty()) addSource(sources, services::originOf(service.discoveryBase));
    // Audius streams answer with a redirect to one of some eighty storage
    // nodes on a dozen and more domains, chosen per song and changing month
    // by month, which a second redirect may hand on to another node; no list
    // kept here would be right for long. So the page may play audio from any
    // HTTPS host. That is safe enough: media cannot run script or reach the
    // page, the page's scripts and fetches stay on its own origin, plain
    // http stays refused (the local network's devices mostly speak it), the
    // web view keeps no cookies or logins for other sites to send along, and
    // a node's bytes reach the same decoder whichever way they come.
    addSource(sources, "https:");
    return sources;
}

// Gives none, one or two addresses, discovery first. The flag decides for Audius, not a comparison
// of addresses, so an override equal to the default is listed too.
std::vector<std::string> listenerServiceAddresses(const CatalogueService& service) {
    std::vector<std::string> addresses;
    if (!service.discoveryBase.empty()) addresses.push_back(service.discoveryBase);
    if (service.audiusOverridden) addresses.push_back(service.audiusApiBase);
    return addresses;
}

// The settings in force and the saved ones are reported side by side because they can differ: with
// ORVINA_AUDIUS_API_URL set over a saved discovery choice, provider is "audius" while
// savedProvider is "discovery".
nlohmann::json servicesForPage(const CatalogueService& service) {
    return {
        {"provider", providerName(service.provider)},
        {"source", sourceName(service.source)},
        {"discoveryBase", service.discoveryBase},
        {"audiusApiBase", service.audiusApiBase},
        {"savedProvider", providerName(service.saved.provider)},
        {"savedDiscovery", service.saved.discoveryAddress},
        {"audiusApiKey", service.audiusApiKey},
    };
}

OnlineMusicChoice readOnlineMusicChoice(const std::string& path) {
    OnlineMusicChoice choice;
    auto bytes = readFileIfExists(path, choiceFileLimits.maxBytes);
    if (!bytes.ok() || !bytes.value()) return choice;
    auto parsed = parseJsonInput(*bytes.value(), choiceFileLimits);
    if (!parsed.ok() || !parsed.value().is_object()) return choice;
    const auto& record = parsed.value();
    // The address is read before the provider, whose test below depends on it. It is checked
    // again, since the file may have been edited by hand, and a bad one is dropped without an
    // error.
    if (auto address = record.find("discovery"); address != record.end() && address->is_string()) {
        if (auto base = discoveryBaseAddress(address->get<std::string>()); base.ok())
            choice.discoveryAddress = base.value();
    }
    // Discovery counts only together with a usable address; otherwise the choice stays Audius. The
    // comparison is between JSON values, so a provider that is not a string is merely unequal.
    if (auto provider = record.find("provider"); provider != record.end() && *provider == "discovery" &&
                                                 !choice.discoveryAddress.empty())
        choice.provider = CatalogueProvider::discovery;
    return choice;
}

// The address is written whichever provider is chosen, so one kept while Audius is in use survives
// a restart.
Result<void> saveOnlineMusicChoice(const std::string& path, const OnlineMusicChoice& choice) {
    nlohmann::json record = {{"provider", providerName(choice.provider)}, {"discovery", choice.discoveryAddress}};
    auto saved = replaceFileAtomically(path, record.dump() + "\n", ".online-music-");
    if (!saved.ok()) return wrapError("save online music setting", saved.error());
    return success();
}

Result<OnlineMusicChoice> choiceFromPage(std::string_view provider, std::string_view address,
                                         const OnlineMusicChoice& previous) {
    // Starting from the previous choice is what carries the old address over when Audius is picked
    // without a valid new one.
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
    // A failed check is ignored on purpose here. An address can thus be replaced while choosing
    // Audius, but not cleared.
    if (auto base = discoveryBaseAddress(address); base.ok()) choice.discoveryAddress = base.value();
    return choice;
}

namespace {

std::string keyPathBeside(const std::string& settingsPath) {
    if (settingsPath.empty()) return {};
    auto slash = settingsPath.rfind('/');
    // "library/online-music.json" gives the folder "library"; a bare file name has no slash and
    // means the current folder.
    std::string folder = slash == std::string::npos ? std::string(".") : settingsPath.substr(0, slash);
    return joinPath(folder, audiusKeyFileName);
}

}  // namespace

// keyPath_ is computed from the member settingsPath_, as the parameter has been moved from by
// then. Members are initialised in the order the class declares them, so settingsPath_ must stay
// declared before keyPath_.
OnlineMusic::OnlineMusic(ServiceEnvironment environment, std::string settingsPath)
    : environment_(std::move(environment)), settingsPath_(std::move(settingsPath)),
      keyPath_(keyPathBeside(settingsPath_)) {
    OnlineMusicChoice saved = settingsPath_.empty() ? OnlineMusicChoice{} : readOnlineMusicChoice(settingsPath_);
    CatalogueService service = effectiveService(environment_, saved);
    if (!keyPath_.empty()) service.audiusApiKey = readAudiusApiKey(keyPath_);
    current_ = std::make_shared<const CatalogueService>(std::move(service));
}

// The text is checked before the lock is taken, so a rejected key never holds up other threads.
// The save happens under the lock, and current() waits while it runs.
Result<std::shared_ptr<const CatalogueService>> OnlineMusic::chooseApiKey(std::string_view text) {
    auto key = audiusApiKeyFromText(text);
    if (!key.ok()) return key.error();
    std::lock_guard lock(mutex_);
    // An unchanged key causes no write, and without a key path the key lives in memory for this
    // run only.
    if (!keyPath_.empty() && key.value() != current_->audiusApiKey) {
        if (auto saved = saveAudiusApiKey(keyPath_, key.value()); !saved.ok()) return saved.error();
    }
    // Copies the snapshot instead of altering it, because queries on other threads may still be
    // reading the old one.
    auto next = std::make_shared<CatalogueService>(*current_);
    next->audiusApiKey = key.value();
    current_ = std::move(next);
    return current_;
}

// The lock covers just the copying of the pointer. The snapshot stays valid for as long as the
// caller holds it, even after a later change.
std::shared_ptr<const CatalogueService> OnlineMusic::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

Result<std::shared_ptr<const CatalogueService>> OnlineMusic::choose(std::string_view provider,
                                                                    std::string_view address) {
    // Taken before current_->saved is read, so that of two changes made at once the second builds
    // on the first and does not undo it.
    std::lock_guard lock(mutex_);
    auto choice = choiceFromPage(provider, address, current_->saved);
    if (!choice.ok()) return choice.error();
    // Compared with the saved choice, not with the provider in force, which the environment may
    // have decided. A failed save returns before current_ is touched.
    if (!settingsPath_.empty() && !(choice.value() == current_->saved)) {
        if (auto saved = saveOnlineMusicChoice(settingsPath_, choice.value()); !saved.ok()) return saved.error();
    }
    // The environment still wins: choosing discovery while only ORVINA_AUDIUS_API_URL is set saves
    // the choice, but Audius stays in force for this run.
    CatalogueService service = effectiveService(environment_, choice.value());
    // The new snapshot starts without a key; if this line were missing, changing the service would
    // lose the key until the next start.
    service.audiusApiKey = current_->audiusApiKey;
    current_ = std::make_shared<const CatalogueService>(std::move(service));
    return current_;
}

Result<nlohmann::json> setOnlineMusic(OnlineMusic& music, std::string_view provider, std::string_view address,
                                      const std::function<void(const CatalogueService&)>& changed) {
    auto chosen = music.choose(provider, address);
    if (!chosen.ok()) return chosen.error();
    // choose has released its lock by now, so the callback may call music.current() without a
    // deadlock. It runs after each successful call, also when the choice was the same as before.
    if (changed) changed(*chosen.value());
    return servicesForPage(*chosen.value());
}

}  // namespace orvina

namespace orvina {

// Goes the same way as setOnlineMusic but has no callback, so other parts see the new key when
// they next ask for current().
Result<nlohmann::json> setAudiusApiKey(OnlineMusic& music, std::string_view key) {
    auto chosen = music.chooseApiKey(key);
    if (!chosen.ok()) return chosen.error();
    return servicesForPage(*chosen.value());
}

}  // namespace orvina

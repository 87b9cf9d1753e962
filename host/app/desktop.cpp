#include "host/app/desktop.h"

#include "floating/native_player.h"
#include "host/media/media_serving.h"
#include "shell/bind.h"

namespace orvina {

std::vector<Track> Desktop::Library() { return libraryTracks(*library); }

Result<ImportResult> Desktop::Import() { return importFromDialog(*library, importMu, ctx.load()); }

Result<void> Desktop::Remove(const std::string& id) { return removeTrack(*library, id); }

Result<nlohmann::json> Desktop::SearchCatalogue(const std::string& query) {
    return searchCatalogue(catalogueClient(), query);
}

Result<nlohmann::json> Desktop::HomeCatalogue() { return homeCatalogue(catalogueClient()); }

Result<nlohmann::json> Desktop::RelatedCatalogue(const std::string& id) {
    return relatedCatalogue(catalogueClient(), id);
}

void Desktop::DisplayNotch(bool enabled, const std::string& edge, const std::string& id, const std::string& title,
                           const std::string& artist, bool playing) {
    displayNotch(NotchReport{enabled, edge, id, title, artist, playing, std::string()});
}

void Desktop::DisplayNotchWithArtwork(bool enabled, const std::string& edge, const std::string& id,
                                      const std::string& title, const std::string& artist, bool playing,
                                      const std::string& artwork) {
    displayNotch(NotchReport{enabled, edge, id, title, artist, playing, artwork});
}

void Desktop::FocusFloatingPlayer() { focusNativeNotch(); }

void Desktop::ReportPlayback(double position, double duration, double rate, double volume, bool playing,
                             bool shuffle, bool repeat, bool seeked) {
    reportPlayback(media::PlaybackReport{position, duration, rate, volume, playing, shuffle, repeat, seeked});
}

void Desktop::SetSongNotifications(bool enabled) { setSongNotifications(enabled); }

http::Response Desktop::serveMedia(const http::Request& request) { return orvina::serveMedia(*library, request); }

void Desktop::displayNotch(const NotchReport& report) {
    auto localCover = [this](const std::string& id) { return localCoverPath(*library, id); };
    auto fetch = [this](const std::shared_ptr<CancelToken>& context, const std::string& address) {
        return notchArtwork(context, address);
    };
    presentNotchReport(notch, report, localCover, fetch, showNativeNotch);
}

std::string Desktop::notchArtwork(const std::shared_ptr<CancelToken>& context, const std::string& address) {
    return fetchNotchArtwork(artworkClient(), library->root, context, address);
}

const CatalogueClient& Desktop::catalogueClient() {
    std::call_once(clientsOnce_, [this] {
        catalogueClient_ = std::make_unique<CatalogueClient>();
        artworkClient_ = std::make_unique<ArtworkClient>();
    });
    return *catalogueClient_;
}

const ArtworkClient& Desktop::artworkClient() {
    catalogueClient();
    return *artworkClient_;
}

std::vector<shell::BoundMethod> boundMethods(Desktop& desktop) {
    using shell::bindMethod;
    using std::string;
    Desktop* d = &desktop;
    return {
        bindMethod<>("Library", [d]() { return Result<std::vector<Track>>(d->Library()); }),
        bindMethod<>("Import", [d]() { return d->Import(); }),
        bindMethod<string>("Remove", [d](const string& id) { return d->Remove(id); }),
        bindMethod<string>("SearchCatalogue", [d](const string& query) { return d->SearchCatalogue(query); }),
        bindMethod<>("HomeCatalogue", [d]() { return d->HomeCatalogue(); }),
        bindMethod<string>("RelatedCatalogue", [d](const string& id) { return d->RelatedCatalogue(id); }),
        bindMethod<bool, string, string, string, string, bool>(
            "DisplayNotch",
            [d](bool enabled, const string& edge, const string& id, const string& title, const string& artist,
                bool playing) { d->DisplayNotch(enabled, edge, id, title, artist, playing); }),
        bindMethod<bool, string, string, string, string, bool, string>(
            "DisplayNotchWithArtwork",
            [d](bool enabled, const string& edge, const string& id, const string& title, const string& artist,
                bool playing, const string& artwork) {
                d->DisplayNotchWithArtwork(enabled, edge, id, title, artist, playing, artwork);
            }),
        bindMethod<>("FocusFloatingPlayer", [d]() { d->FocusFloatingPlayer(); }),
        bindMethod<double, double, double, double, bool, bool, bool, bool>(
            "ReportPlayback",
            [d](double position, double duration, double rate, double volume, bool playing, bool shuffle, bool repeat,
                bool seeked) { d->ReportPlayback(position, duration, rate, volume, playing, shuffle, repeat, seeked); }),
        bindMethod<bool>("SetSongNotifications", [d](bool enabled) { d->SetSongNotifications(enabled); }),
    };
}

}  // namespace orvina

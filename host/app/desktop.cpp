#include "host/app/desktop.h"

#include "floating/artwork_page.h"
#include "floating/native_player.h"
#include "host/app/process_memory.h"
#include "host/base/file_util.h"
#include "host/media/media_serving.h"
#include "shell/bind.h"

namespace orvina {

Desktop::Desktop(std::unique_ptr<LibraryFolder> opened, ServiceEnvironment environment, DetailsOptions detailsOptions)
    : library(std::move(opened)),
      details(std::make_unique<DetailsService>(
          *library, [this](const nlohmann::json& payload) { emit("orvina:details", payload); },
          std::move(detailsOptions))),
      onlineMusic(std::move(environment), joinPath(library->root, onlineMusicFileName)) {
    imports.report = [this](const nlohmann::json& payload) { emit("orvina:import", payload); };
    imports.listed = [this](const std::vector<ImportedSong>& songs) { details->imported(songs); };
    library->onChange = [this](const LibraryDelta& delta) {
        nlohmann::json removed = nlohmann::json::array();
        for (const auto& id : delta.removed) removed.push_back(id);
        emit("orvina:library", {{"added", delta.added}, {"removed", std::move(removed)}});
        details->removed(delta.removed);
    };
}

void Desktop::emit(const std::string& name, const nlohmann::json& argument) {
    if (auto* context = ctx.load()) context->emit(name, nlohmann::json::array({argument}));
    // Events such as a batch of details are built from many small blocks.
    releaseFreedMemorySoon();
}

shell::JsonText Desktop::Library() { return shell::JsonText{libraryTracksJson(*library)}; }

Result<ImportResult> Desktop::Import() { return importFromDialog(*library, importMu, ctx.load(), &imports); }

Result<ImportResult> Desktop::ImportFolders() {
    return importFoldersFromDialog(*library, importMu, ctx.load(), &imports);
}

void Desktop::CancelImport() { imports.cancel(); }

void Desktop::importDropped(const shell::Drop& drop) { (void)orvina::importDropped(*library, importMu, drop, &imports); }

Result<void> Desktop::Remove(const std::string& id) { return removeTrack(*library, id); }

Result<nlohmann::json> Desktop::SearchCatalogue(const std::string& query) {
    return searchCatalogue(catalogueClient(), *onlineMusic.current(), query);
}

Result<nlohmann::json> Desktop::HomeCatalogue() { return homeCatalogue(catalogueClient(), *onlineMusic.current()); }

Result<nlohmann::json> Desktop::RelatedCatalogue(const std::string& id) {
    return relatedCatalogue(catalogueClient(), *onlineMusic.current(), id);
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

Result<nlohmann::json> Desktop::SetOnlineMusic(const std::string& provider, const std::string& address) {
    return setOnlineMusic(onlineMusic, provider, address, onlineMusicChanged);
}

void Desktop::ReportPlayback(double position, double duration, double rate, double volume, bool playing,
                             bool shuffle, bool repeat, bool seeked) {
    reportPlayback(media::PlaybackReport{position, duration, rate, volume, playing, shuffle, repeat, seeked});
}

void Desktop::SetSongNotifications(bool enabled) { setSongNotifications(enabled); }

Result<shell::JsonText> Desktop::SongDetails(std::int64_t offset, std::int64_t limit) {
    auto text = details->songDetails(offset, limit);
    if (!text.ok()) return text.error();
    return shell::JsonText{std::move(text.value())};
}

Result<void> Desktop::RecordListen(const std::string& id, const std::string& kind) {
    return details->recordListen(id, kind);
}

Result<nlohmann::json> Desktop::SongFile(const std::string& id) { return details->songFile(id); }

http::Response Desktop::serveMedia(const http::Request& request) {
    if (isOnlineCoverRequest(request)) return serveOnlineCover(artworkClient(), library->root, request);
    return orvina::serveMedia(*library, request);
}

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
        bindMethod<>("Library", [d]() { return Result<shell::JsonText>(d->Library()); }),
        bindMethod<>("Import", [d]() { return d->Import(); }),
        bindMethod<>("ImportFolders", [d]() { return d->ImportFolders(); }),
        bindMethod<>("CancelImport", [d]() { d->CancelImport(); }),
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
        bindMethod<string, string>("SetOnlineMusic", [d](const string& provider, const string& address) {
            return d->SetOnlineMusic(provider, address);
        }),
        bindMethod<double, double, double, double, bool, bool, bool, bool>(
            "ReportPlayback",
            [d](double position, double duration, double rate, double volume, bool playing, bool shuffle, bool repeat,
                bool seeked) { d->ReportPlayback(position, duration, rate, volume, playing, shuffle, repeat, seeked); }),
        bindMethod<bool>("SetSongNotifications", [d](bool enabled) { d->SetSongNotifications(enabled); }),
        bindMethod<std::int64_t, std::int64_t>(
            "SongDetails", [d](std::int64_t offset, std::int64_t limit) { return d->SongDetails(offset, limit); }),
        bindMethod<string, string>("RecordListen",
                                   [d](const string& id, const string& kind) { return d->RecordListen(id, kind); }),
        bindMethod<string>("SongFile", [d](const string& id) { return d->SongFile(id); }),
        bindMethod<string>("ReportLook", [d](const string& look) {
            return d->pageLook ? d->pageLook->report(look) : Result<void>();
        }),
    };
}

}  // namespace orvina

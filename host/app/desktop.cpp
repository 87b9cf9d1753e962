#include "host/app/desktop.h"

#include "common/base/file_util.h"
#include "floating/native_player.h"
#include "host/app/import_dialogs.h"
#include "host/app/process_memory.h"
#include "host/media/media_serving.h"
#include "host/media/online_covers.h"
#include "media_controls/native_controls.h"
#include "shell/bind.h"

namespace orvina {

Desktop::Desktop(std::string root, ServiceEnvironment environment, DetailsOptions detailsOptions)
    : libraryRoot(std::move(root)),
      onlineMusic(std::move(environment), joinPath(libraryRoot, onlineMusicFileName)),
      detailsOptions_(std::move(detailsOptions)) {
    // The details fill rests while the page plays a song.
    if (!detailsOptions_.playing) detailsOptions_.playing = [this] { return playing_.load(); };
    imports.report = [this](const nlohmann::json& payload) { emit("orvina:import", payload); };
}

void Desktop::libraryOpened(Result<std::unique_ptr<LibraryFolder>> opened,
                            const std::function<void(LibraryFolder&)>& prepare) {
    if (!opened.ok()) {
        opening_.finish(opened.error());
        return;
    }
    auto library = std::make_unique<OpenedLibrary>();
    library->folder = std::move(opened.value());
    LibraryFolder& folder = *library->folder;
    library->details = std::make_unique<DetailsService>(
        folder, [this](const nlohmann::json& payload) { emit("orvina:details", payload); }, std::move(detailsOptions_));
    DetailsService& details = *library->details;
    // Imports report their songs only after they waited for the library, so
    // these hooks are in place before anyone can use them.
    imports.listed = [&details](const std::vector<ImportedSong>& songs) { details.imported(songs); };
    folder.onChange = [this, &details](const LibraryDelta& delta) {
        nlohmann::json removed = nlohmann::json::array();
        for (const auto& id : delta.removed) removed.push_back(id);
        emit("orvina:library", {{"added", delta.added}, {"removed", std::move(removed)}});
        details.removed(delta.removed);
    };
    details.start();
    // The clean-up runs before the waiting callers go on, so that the page's
    // first Library() already lists the songs it adopts back.
    if (prepare) prepare(folder);
    opening_.finish(std::move(library));
}

void Desktop::emit(const std::string& name, const nlohmann::json& argument) {
    if (auto* context = ctx.load()) context->emit(name, nlohmann::json::array({argument}));
    // Events such as a batch of details are built from many small blocks.
    releaseFreedMemorySoon();
}

// Every method that reads the library or its details asks for it first and
// so waits, on the caller's thread, until it has opened; a library that could
// not be opened answers with the open's error.

Result<shell::JsonText> Desktop::Library() {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return shell::JsonText{libraryTracksJson(*library.value()->folder)};
}

Result<ImportResult> Desktop::Import() {
    auto library = this->library();
    if (!library.ok()) return library.error();
    ShellImportDialogs dialogs(ctx.load());
    return importFromDialog(*library.value()->folder, importMu, dialogs.available(), &imports);
}

Result<ImportResult> Desktop::ImportFolders() {
    auto library = this->library();
    if (!library.ok()) return library.error();
    ShellImportDialogs dialogs(ctx.load());
    return importFoldersFromDialog(*library.value()->folder, importMu, dialogs.available(), &imports);
}

void Desktop::CancelImport() { imports.cancel(); }

void Desktop::importDropped(const shell::Drop& drop) {
    auto library = this->library();
    if (library.ok()) (void)orvina::importDropped(*library.value()->folder, importMu, droppedItems(drop), &imports);
}

Result<void> Desktop::Remove(const std::string& id) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return removeTrack(*library.value()->folder, id);
}

Result<nlohmann::json> Desktop::SearchCatalogue(const std::string& query) {
    return searchCatalogue(catalogueClient(), *onlineMusic.current(), query);
}

Result<nlohmann::json> Desktop::HomeCatalogue() { return homeCatalogue(catalogueClient(), *onlineMusic.current()); }

Result<nlohmann::json> Desktop::RelatedCatalogue(const std::string& id) {
    return relatedCatalogue(catalogueClient(), *onlineMusic.current(), id);
}

void Desktop::DisplayNotch(bool enabled, const std::string& edge, const std::string& id, const std::string& title,
                           const std::string& artist, bool playing) {
    displayNotch(FloatingPlayerReport{enabled, edge, id, title, artist, playing, std::string()});
}

void Desktop::DisplayNotchWithArtwork(bool enabled, const std::string& edge, const std::string& id,
                                      const std::string& title, const std::string& artist, bool playing,
                                      const std::string& artwork) {
    displayNotch(FloatingPlayerReport{enabled, edge, id, title, artist, playing, artwork});
}

void Desktop::FocusFloatingPlayer() { focusFloatingPlayer(); }

Result<nlohmann::json> Desktop::SetOnlineMusic(const std::string& provider, const std::string& address) {
    return setOnlineMusic(onlineMusic, provider, address, onlineMusicChanged);
}

void Desktop::ReportPlayback(double position, double duration, double rate, double volume, bool playing,
                             bool shuffle, bool repeat, bool seeked) {
    playing_.store(playing);
    media_controls::reportPlayback(
        media_controls::PlaybackReport{position, duration, rate, volume, playing, shuffle, repeat, seeked});
}

void Desktop::SetSongNotifications(bool enabled) { media_controls::setSongNotifications(enabled); }

Result<shell::JsonText> Desktop::SongDetails(std::int64_t offset, std::int64_t limit) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    auto text = library.value()->details->songDetails(offset, limit);
    if (!text.ok()) return text.error();
    return shell::JsonText{std::move(text.value())};
}

Result<void> Desktop::RecordListen(const std::string& id, const std::string& kind) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return library.value()->details->recordListen(id, kind);
}

Result<nlohmann::json> Desktop::SongFile(const std::string& id) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return library.value()->details->songFile(id);
}

http::Response Desktop::serveMedia(const http::Request& request) {
    // Online covers are kept in the library's folder but not in the library.
    if (isOnlineCoverRequest(request)) return serveOnlineCover(artworkClient(), libraryRoot, request);
    auto library = this->library();
    if (!library.ok()) return http::notFoundResponse();
    return orvina::serveMedia(*library.value()->folder, request);
}

void Desktop::displayNotch(const FloatingPlayerReport& report) {
    auto localCover = [this](const std::string& id) {
        auto library = this->library();
        return library.ok() ? localCoverPath(*library.value()->folder, id) : std::string();
    };
    auto fetch = [this](const std::shared_ptr<CancelToken>& context, const std::string& address) {
        return notchArtwork(context, address);
    };
    // The desktop's media controls show the same song as the floating player.
    auto show = [](const notchState& state) {
        showNativeNotch(state);
        media_controls::showSong(state);
    };
    presentReport(notch, report, localCover, fetch, show);
}

std::string Desktop::notchArtwork(const std::shared_ptr<CancelToken>& context, const std::string& address) {
    return fetchArtwork(artworkClient(), libraryRoot, context, address);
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
    using shell::inOrder;
    using std::string;
    Desktop* d = &desktop;
    return {
        bindMethod<>("Library", [d]() { return d->Library(); }),
        bindMethod<>("Import", [d]() { return d->Import(); }),
        bindMethod<>("ImportFolders", [d]() { return d->ImportFolders(); }),
        bindMethod<>("CancelImport", [d]() { d->CancelImport(); }),
        bindMethod<string>("Remove", [d](const string& id) { return d->Remove(id); }),
        bindMethod<string>("SearchCatalogue", [d](const string& query) { return d->SearchCatalogue(query); }),
        bindMethod<>("HomeCatalogue", [d]() { return d->HomeCatalogue(); }),
        bindMethod<string>("RelatedCatalogue", [d](const string& id) { return d->RelatedCatalogue(id); }),
        inOrder(bindMethod<bool, string, string, string, string, bool>(
            "DisplayNotch",
            [d](bool enabled, const string& edge, const string& id, const string& title, const string& artist,
                bool playing) { d->DisplayNotch(enabled, edge, id, title, artist, playing); })),
        inOrder(bindMethod<bool, string, string, string, string, bool, string>(
            "DisplayNotchWithArtwork",
            [d](bool enabled, const string& edge, const string& id, const string& title, const string& artist,
                bool playing, const string& artwork) {
                d->DisplayNotchWithArtwork(enabled, edge, id, title, artist, playing, artwork);
            })),
        bindMethod<>("FocusFloatingPlayer", [d]() { d->FocusFloatingPlayer(); }),
        inOrder(bindMethod<string, string>("SetOnlineMusic", [d](const string& provider, const string& address) {
            return d->SetOnlineMusic(provider, address);
        })),
        inOrder(bindMethod<double, double, double, double, bool, bool, bool, bool>(
            "ReportPlayback",
            [d](double position, double duration, double rate, double volume, bool playing, bool shuffle, bool repeat,
                bool seeked) {
                d->ReportPlayback(position, duration, rate, volume, playing, shuffle, repeat, seeked);
            })),
        inOrder(bindMethod<bool>("SetSongNotifications", [d](bool enabled) { d->SetSongNotifications(enabled); })),
        bindMethod<std::int64_t, std::int64_t>(
            "SongDetails", [d](std::int64_t offset, std::int64_t limit) { return d->SongDetails(offset, limit); }),
        bindMethod<string, string>("RecordListen",
                                   [d](const string& id, const string& kind) { return d->RecordListen(id, kind); }),
        bindMethod<string>("SongFile", [d](const string& id) { return d->SongFile(id); }),
        inOrder(bindMethod<string>("ReportLook", [d](const string& look) {
            return d->pageLook ? d->pageLook->report(look) : Result<void>();
        })),
    };
}

}  // namespace orvina

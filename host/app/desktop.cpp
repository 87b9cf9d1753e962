/*
 * Carries out what the page asks of the application and sends events back to it through emit.
 * Calls on the library block in library() until libraryOpened has finished opening_, while
 * catalogue calls need only the online service and a client made on first use. Imports are handed
 * importMu and the hooks in imports, which turn their reports into events. close() must take the
 * parts down in its order, since the music folders' thread and the loudness scanner work on the
 * library and its details. At the end, boundMethods ties the names the page calls to the methods
 * here.
 */
#include "host/app/desktop.h"

#include "common/base/file_util.h"
#include "common/base/worker_pool.h"
#include "common/http/http_client.h"
#include "common/http/address_policy.h"
#include "host/catalogue/audius_site.h"
#include "floating/native_player.h"
#include "host/app/import_dialogs.h"
#include "host/app/playlist_export.h"
#include "host/app/process_memory.h"
#include "host/app/song_tasks.h"
#include "host/media/media_serving.h"
#include "host/media/online_covers.h"
#include "media_controls/native_controls.h"
#include "shell/bind.h"

namespace orvina {

// The path for onlineMusic is built from libraryRoot because root has already been moved from.
// Members are initialised in the order of their declaration, not of this list, so libraryRoot must
// stay declared before onlineMusic.
Desktop::Desktop(std::string root, ServiceEnvironment environment, DetailsOptions detailsOptions,
                 MusicFolderOptions musicFolderOptions)
    : libraryRoot(std::move(root)),
      onlineMusic(std::move(environment), joinPath(libraryRoot, onlineMusicFileName)),
      detailsOptions_(std::move(detailsOptions)),
      musicFolderOptions_(std::move(musicFolderOptions)) {
    // The details fill rests while the page plays a song.
    if (!detailsOptions_.playing) detailsOptions_.playing = [this] { return playing_.load(); };
    imports.report = [this](const nlohmann::json& payload) { emit("orvina:import", payload); };
    imports.playlist = [this](const ImportedPlaylist& playlist) { emit("orvina:playlist", playlist); };
}

// Both outcomes must reach opening_.finish, since callers of library() wait for it. The details
// and music folder options are moved out on the way, so this can run only once for a Desktop.
void Desktop::libraryOpened(Result<std::unique_ptr<LibraryFolder>> opened,
                            const std::function<void(LibraryFolder&)>& prepare,
                            const std::optional<LibraryRebuild>& rebuild) {
    if (!opened.ok()) {
        opening_.finish(opened.error());
        return;
    }
    auto library = std::make_unique<OpenedLibrary>();
    library->folder = std::move(opened.value());
    LibraryFolder& folder = *library->folder;
    library->details = std::make_unique<DetailsService>(
        folder, [this](const nlohmann::json& payload) { emit("orvina:details", payload); }, std::move(detailsOptions_));
    // The hooks below keep this reference after the library has moved into opening_. It stays
    // valid because only the owning pointers move, not the objects, and because close() closes the
    // details without destroying them.
    DetailsService& details = *library->details;
    // Imports report their songs only after they waited for the library, so
    // these hooks are in place before anyone can use them.
    imports.listed = [&details](const std::vector<ImportedSong>& songs) { details.imported(songs); };
    folder.onChange = [this, &details](const LibraryDelta& delta) {
        // Starts as an explicit array, because a default JSON value would stay null when nothing
        // was removed; the page gets [] instead.
        nlohmann::json removed = nlohmann::json::array();
        for (const auto& id : delta.removed) removed.push_back(id);
        emit("orvina:library", {{"added", delta.added}, {"removed", std::move(removed)}});
        details.removed(delta.removed);
        // Songs just added are measured too, while normalisation is on.
        if (auto* scanner = scanner_.load(); scanner && !delta.added.empty()) scanner->start();
    };
    if (rebuild) details.libraryRebuilt(rebuild->tagsUnread, rebuild->notice());
    details.start();
    // The class needs its namespace here, since inside Desktop the plain name means the method
    // MusicFolders(). The object works with the folder, importMu and imports, which is why close()
    // resets it before the rest of the library's parts.
    library->musicFolders = std::make_unique<orvina::MusicFolders>(
        folder, importMu, imports, [this](const nlohmann::json& payload) { emit("orvina:folders", payload); },
        std::move(musicFolderOptions_));
    library->musicFolders->start();
    // The clean-up runs before the waiting callers go on, so that the page's
    // first Library() already lists the songs it adopts back.
    if (prepare) prepare(folder);
    opening_.finish(std::move(library));
}

// Ends or cancels running work without touching the library. notch.stop() blocks until every cover
// fetch has ended, so it must not be called with the presentation's lock held.
void Desktop::stopWork() {
    stopHttpRequests();
    imports.stop();
    notch.stop();
}

// Waits for the opening to finish if it is still under way. When the library could not be opened,
// the steps that don't need it still run.
void Desktop::close() {
    stopWork();
    auto library = this->library();
    // The music folders' thread ends after the import in hand, now cancelled.
    if (library.ok()) library.value()->musicFolders.reset();
    // Every import holds the lock for its whole run; later ones begin cancelled.
    { std::lock_guard importsEnded(importMu); }
    // The loudness scanner reads and writes the details: it ends, within the
    // song in hand, before they close.
    scanner_.store(nullptr);
    // The pointer is cleared before this, so that a library change reported from now on finds no
    // scanner to start while loudness_ is being taken down.
    loudness_.reset();
    if (library.ok()) library.value()->details->close();
}

// An event sent while there is no window context is dropped, not kept for later. The payload is
// wrapped in a list of arguments: {"removed": ["x"]} goes out as [{"removed": ["x"]}].
void Desktop::emit(const std::string& name, const nlohmann::json& argument) {
    if (auto* context = ctx.load()) context->emit(name, nlohmann::json::array({argument}));
    // Events such as a batch of details are built from many small blocks.
    releaseFreedMemorySoon();
}

// Every method that reads the library or its details asks for it first and
// so waits, on the caller's thread, until it has opened; a library that could
// not be opened answers with the open's error.

Result<shell::JsonText> Desktop::Library() {
    // The local variable hides the method of the same name from its own initialiser on, so the
    // call needs this->. The same holds wherever this pattern recurs below.
    auto library = this->library();
    if (!library.ok()) return library.error();
    return shell::JsonText{libraryTracksJson(*library.value()->folder)};
}

// The library is awaited before the dialogs are set up, so a library that failed to open returns
// its error and the user is not asked to choose files in vain.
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

// Must not take importMu: a running import holds it to its end, so this call would wait for the
// very import it is meant to cancel.
void Desktop::CancelImport() { imports.cancel(); }

// A drop has no caller to answer, so the result is discarded and the page learns of new songs
// through events. The namespace is needed because this method hides the free function of the same
// name.
void Desktop::importDropped(const shell::Drop& drop) {
    auto library = this->library();
    if (library.ok()) (void)orvina::importDropped(*library.value()->folder, importMu, droppedItems(drop), &imports);
}

Result<void> Desktop::Remove(const std::string& id) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return removeTrack(*library.value()->folder, id);
}

// This and the other catalogue calls don't ask for library(), so they can answer while the library
// is still opening or after it failed to open. The service is read anew through current() on each
// call rather than kept.
Result<nlohmann::json> Desktop::SearchCatalogue(const std::string& query) {
    return searchCatalogue(catalogueClient(), *onlineMusic.current(), query);
}

Result<nlohmann::json> Desktop::HomeCatalogue() { return homeCatalogue(catalogueClient(), *onlineMusic.current()); }

Result<nlohmann::json> Desktop::RelatedCatalogue(const std::string& id) {
    return relatedCatalogue(catalogueClient(), *onlineMusic.current(), id);
}

// With no artwork address in the report, presentReport leaves the source empty and update starts
// no fetch. A local cover is still looked up and shown.
void Desktop::DisplayNotch(bool enabled, const std::string& edge, const std::string& id, const std::string& title,
                           const std::string& artist, bool playing) {
    displayNotch(FloatingPlayerReport{enabled, edge, id, title, artist, playing, std::string()});
}

void Desktop::DisplayNotchWithArtwork(bool enabled, const std::string& edge, const std::string& id,
                                      const std::string& title, const std::string& artist, bool playing,
                                      const std::string& artwork) {
    // The fields are filled by position. Edge, id, title and artist are neighbouring strings, so a
    // changed order in FloatingPlayerReport would still compile and show the wrong text.
    displayNotch(FloatingPlayerReport{enabled, edge, id, title, artist, playing, artwork});
}

void Desktop::FocusFloatingPlayer() { focusFloatingPlayer(); }

Result<nlohmann::json> Desktop::FloatingPlayerSupport() {
    return nlohmann::json{{"floats", floatingPlayerFloats()}};
}

void Desktop::ReportDialogOpen(bool open) { setPageDialogOpen(open); }

// Without a pageLook the report is accepted and ignored. A look that is refused returns its error
// and leaves the window's preference as it was; an accepted one is recorded even if there is no
// window context to tell.
Result<void> Desktop::ReportLook(const std::string& look) {
    if (!pageLook) return {};
    auto reported = pageLook->report(look);
    // Reads the look back from pageLook instead of interpreting the text here, so the window
    // follows what was recorded. The preference is the inverse of light: light = true asks for no
    // dark window.
    if (auto* context = ctx.load(); context && reported.ok()) context->preferDarkWindow(!pageLook->current().light);
    return reported;
}

Result<nlohmann::json> Desktop::SetOnlineMusic(const std::string& provider, const std::string& address) {
    return setOnlineMusic(onlineMusic, provider, address, onlineMusicChanged);
}

Result<nlohmann::json> Desktop::SearchCatalogueFrom(const std::string& query, std::int64_t offset) {
    return searchCatalogueFrom(catalogueClient(), *onlineMusic.current(), query, offset);
}

Result<nlohmann::json> Desktop::ArtistCatalogue(const std::string& artistId) {
    return artistCatalogue(catalogueClient(), *onlineMusic.current(), artistId);
}

Result<nlohmann::json> Desktop::RelatedArtists(const std::string& artistId) {
    return relatedArtists(catalogueClient(), *onlineMusic.current(), artistId);
}

Result<nlohmann::json> Desktop::OnlineTrack(const std::string& id) {
    return onlineTrack(catalogueClient(), *onlineMusic.current(), id);
}

Result<nlohmann::json> Desktop::SetAudiusApiKey(const std::string& key) { return setAudiusApiKey(onlineMusic, key); }

// The browser is given the page that audiusSongPage returns, not the text the page script passed
// in. An address it refuses ends here, before the window context is looked at.
Result<void> Desktop::OpenOnAudius(const std::string& address) {
    auto page = audiusSongPage(address);
    if (!page.ok()) return page.error();
    auto* context = ctx.load();
    if (!context) return makeError("open song page: the window is not ready");
    return context->openInBrowser(page.value());
}

void Desktop::ReportPlayback(double position, double duration, double rate, double volume, bool playing,
                             bool shuffle, bool repeat, bool seeked, bool repeatOne, bool stopped) {
    // The default playing hook set in the constructor reads this value, so the report also decides
    // when the details fill rests and when it may go on.
    playing_.store(playing);
    // Filled by position as well: the values from playing to stopped are six booleans in a row,
    // and exchanging two of them would compile without a warning. Their order must match the
    // fields of PlaybackReport.
    media_controls::reportPlayback(media_controls::PlaybackReport{position, duration, rate, volume, playing, shuffle,
                                                                  repeat, seeked, repeatOne, stopped});
}

void Desktop::ReportSong(const std::string& id, const std::string& title, const std::string& artist,
                         const std::string& album, const std::string& stream) {
    media_controls::showSongDetails(songDetailsForControls(id, title, artist, album, stream));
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

Result<nlohmann::json> Desktop::RereadTags(const nlohmann::json& ids) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return rereadSongTags(*library.value()->details, importMu, imports, ids);
}

// The ids are turned into a list before anything is edited, so a list that cannot be read refuses
// the whole call and changes no song.
Result<nlohmann::json> Desktop::EditSongs(const nlohmann::json& ids, const nlohmann::json& fields) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    auto wanted = songIdList(ids, "edit songs");
    if (!wanted.ok()) return wanted.error();
    return library.value()->details->editSongs(wanted.value(), fields);
}

Result<nlohmann::json> Desktop::ExportPlaylist(const std::string& name, const nlohmann::json& ids,
                                              const std::string& format) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return exportPlaylist(*library.value(), ctx.load(), name, ids, format);
}

namespace {

nlohmann::json openedJson(const HandedOver& opened) {
    return {{"ids", opened.ids}, {"missing", opened.missing}};
}

}  // namespace

// Fetches the files handed over before the page was ready and switches later ones to events. With
// a and b waiting, the first call imports both; a file c handed over afterwards arrives as
// "orvina:open", and a second call finds nothing left.
Result<nlohmann::json> Desktop::OpenRequests() {
    std::vector<std::string> paths;
    {
        // Setting the flag and taking the paths under one lock means that openHandedOver either
        // adds its paths before the swap or sees the flag and sends an event. Done separately,
        // paths could be added after the swap and stay behind. The lock ends before the import,
        // which may take long.
        std::lock_guard lock(openMu_);
        pageOpens_ = true;
        paths.swap(pendingOpen_);
    }
    // Answers with empty lists at once, without waiting for the library to open.
    if (paths.empty()) return openedJson({});
    auto library = this->library();
    if (!library.ok()) return library.error();
    return openedJson(importOpened(*library.value()->folder, importMu, paths, &imports));
}

// May be called before the page or the library is ready. Until OpenRequests has run, paths are
// only collected, in the order they came; after that each call imports its own paths and sends one
// event.
void Desktop::openHandedOver(std::vector<std::string> paths) {
    if (paths.empty()) return;
    {
        std::lock_guard lock(openMu_);
        if (!pageOpens_) {
            pendingOpen_.insert(pendingOpen_.end(), paths.begin(), paths.end());
            return;
        }
    }
    // The import may wait for another to finish; the caller must not.
    (void)startDetachedThread([this, paths = std::move(paths)] {
        // Waiting for the library is allowed here because this is a thread of its own. If the
        // library could not be opened, the thread ends without an event.
        auto library = this->library();
        if (!library.ok()) return;
        emit("orvina:open", openedJson(importOpened(*library.value()->folder, importMu, paths, &imports)));
    });
}

Result<nlohmann::json> Desktop::MusicFolders() {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return library.value()->musicFolders->describe();
}

// A given folder is added directly; an empty text asks the user to choose one. Closing the dialog
// without a choice is not an error: the answer is then the unchanged description of the music
// folders.
Result<nlohmann::json> Desktop::AddMusicFolder(const std::string& folder) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    if (!folder.empty()) return library.value()->musicFolders->add(folder);
    ShellImportDialogs dialogs(ctx.load());
    if (!dialogs.available()) return makeError("the application window is not ready");
    auto chosen = dialogs.openFolders("Choose a music folder");
    if (!chosen.ok()) return chosen.error();
    if (chosen.value().empty()) return library.value()->musicFolders->describe();
    // Only the first chosen folder is added, even if the dialog returns several.
    return library.value()->musicFolders->add(chosen.value().front());
}

Result<nlohmann::json> Desktop::RemoveMusicFolder(const std::string& folder) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return library.value()->musicFolders->remove(folder);
}

Result<nlohmann::json> Desktop::SetRemoveDeletedSongs(bool remove) {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return library.value()->musicFolders->setRemoveDeleted(remove);
}

Result<ImportResult> Desktop::RescanMusicFolders() {
    auto library = this->library();
    if (!library.ok()) return library.error();
    return library.value()->musicFolders->rescan();
}

// Online covers are answered before library() is asked, so they load while the library is still
// opening. Other requests wait for it, and a library that failed to open looks to the page like a
// missing file.
http::Response Desktop::serveMedia(const http::Request& request) {
    // Online covers are kept in the library's folder but not in the library.
    if (isOnlineCoverRequest(request)) return serveOnlineCover(artworkClient(), libraryRoot, request);
    auto library = this->library();
    if (!library.ok()) return http::notFoundResponse();
    return orvina::serveMedia(*library.value()->folder, request);
}

void Desktop::displayNotch(const FloatingPlayerReport& report) {
    // This may wait for the library to open. presentReport calls it before update takes the
    // presentation's lock, so the wait does not block a fetch that is just finishing. If the
    // library failed to open, the cover is empty and the report's online artwork can be used
    // instead.
    auto localCover = [this](const std::string& id) {
        auto library = this->library();
        return library.ok() ? localCoverPath(*library.value()->folder, id) : std::string();
    };
    // Called on the thread that update starts, after displayNotch has returned, so it may hold on
    // to this Desktop but not to locals of this method. notch.stop() waits for such threads, which
    // keeps the Desktop in place until they end.
    auto fetch = [this](const std::shared_ptr<CancelToken>& context, const std::string& address) {
        return notchArtwork(context, address);
    };
    // The desktop's media controls show the same song as the floating player.
    auto show = [](const notchState& state) {
        // Both calls run with the presentation's lock held. Neither may wait for the main thread
        // or come back into notch, whose mutex cannot be locked twice by one thread.
        showNativeNotch(state);
        media_controls::showSong(state);
    };
    presentReport(notch, report, localCover, fetch, show);
}

std::string Desktop::notchArtwork(const std::shared_ptr<CancelToken>& context, const std::string& address) {
    return fetchArtwork(artworkClient(), libraryRoot, context, address);
}

// Calls may arrive on several threads at once; call_once lets one of them build the client while
// the others wait for it. The reference stays valid as long as the Desktop, since the client is
// not replaced afterwards.
const CatalogueClient& Desktop::catalogueClient() {
    std::call_once(catalogueOnce_, [this] {
        catalogueClient_ = std::make_unique<CatalogueClient>(CatalogueClient::defaultOptions(), &contentHosts_);
    });
    return *catalogueClient_;
}

const ArtworkClient& Desktop::artworkClient() {
    // Made apart from the catalogue's client: its test set-up check may look
    // a name up, which no catalogue call waits for.
    std::call_once(artworkOnce_, [this] {
        HttpClientOptions artwork = ArtworkClient::defaultOptions();
        // An Audius API overridden to this machine is a test set-up: its
        // answers name hosts that resolve to this machine too.
        auto service = onlineMusic.current();
        // The override is tested first, so the name lookup, which can take time, is made only for
        // a test set-up. Because this runs once, the address policy is settled by the service in
        // use at the first artwork request and does not follow later changes.
        if (service->audiusOverridden && resolvesToLoopback(hostOfAddress(service->audiusApiBase)))
            artwork.addressPolicy = AddressPolicy::publicOrLoopback;
        artworkClient_ = std::make_unique<ArtworkClient>(std::move(artwork), &contentHosts_);
    });
    return *artworkClient_;
}

// Builds the table through which the page reaches the Desktop. The texts are the names the page
// calls, so renaming a C++ method must leave them alone. The template arguments have to repeat the
// lambda's parameters in the same order.
std::vector<shell::BoundMethod> boundMethods(Desktop& desktop) {
    using shell::bindMethod;
    using shell::inOrder;
    using std::string;
    // The lambdas copy this plain pointer and own nothing, so the Desktop must outlive the
    // returned list and any call still running from it.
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
            // Wrapped in inOrder, as are the other calls where a later one replaces an earlier
            // one. If two quick changes of provider were exchanged, the older choice would remain
            // in force.
            return d->SetOnlineMusic(provider, address);
        })),
        inOrder(bindMethod<double, double, double, double, bool, bool, bool, bool, bool, bool>(
            "ReportPlayback",
            [d](double position, double duration, double rate, double volume, bool playing, bool shuffle, bool repeat,
                bool seeked, bool repeatOne, bool stopped) {
                d->ReportPlayback(position, duration, rate, volume, playing, shuffle, repeat, seeked, repeatOne,
                                  stopped);
            })),
        inOrder(bindMethod<string, string, string, string, string>(
            "ReportSong", [d](const string& id, const string& title, const string& artist, const string& album,
                              const string& stream) { d->ReportSong(id, title, artist, album, stream); })),
        inOrder(bindMethod<bool>("SetSongNotifications", [d](bool enabled) { d->SetSongNotifications(enabled); })),
        bindMethod<std::int64_t, std::int64_t>(
            "SongDetails", [d](std::int64_t offset, std::int64_t limit) { return d->SongDetails(offset, limit); }),
        bindMethod<string, string>("RecordListen",
                                   [d](const string& id, const string& kind) { return d->RecordListen(id, kind); }),
        bindMethod<string>("SongFile", [d](const string& id) { return d->SongFile(id); }),
        bindMethod<nlohmann::json>("RereadTags", [d](const nlohmann::json& ids) { return d->RereadTags(ids); }),
        bindMethod<nlohmann::json, nlohmann::json>(
            "EditSongs", [d](const nlohmann::json& ids, const nlohmann::json& fields) { return d->EditSongs(ids, fields); }),
        bindMethod<string, nlohmann::json, string>(
            "ExportPlaylist", [d](const string& name, const nlohmann::json& ids, const string& format) {
                return d->ExportPlaylist(name, ids, format);
            }),
        bindMethod<>("OpenRequests", [d]() { return d->OpenRequests(); }),
        bindMethod<>("MusicFolders", [d]() { return d->MusicFolders(); }),
        bindMethod<string>("AddMusicFolder", [d](const string& folder) { return d->AddMusicFolder(folder); }),
        bindMethod<string>("RemoveMusicFolder", [d](const string& folder) { return d->RemoveMusicFolder(folder); }),
        bindMethod<bool>("SetRemoveDeletedSongs", [d](bool remove) { return d->SetRemoveDeletedSongs(remove); }),
        bindMethod<>("RescanMusicFolders", [d]() { return d->RescanMusicFolders(); }),
        inOrder(bindMethod<string>("ReportLook", [d](const string& look) { return d->ReportLook(look); })),
        bindMethod<>("FloatingPlayerSupport", [d]() { return d->FloatingPlayerSupport(); }),
        inOrder(bindMethod<bool>("ReportDialogOpen", [d](bool open) { d->ReportDialogOpen(open); })),
        // The audio player (desktop_player.cpp).
        inOrder(bindMethod<string, std::int64_t, string>(
            "PlayerLoad", [d](const string& address, std::int64_t serial, const string& normalisation) {
                // The order of the player calls matters as much as their content: a play or seek
                // that overtook this load would act on the song before it.
                d->PlayerLoad(address, serial, normalisation);
            })),
        inOrder(bindMethod<string, string, string>(
            "PlayerNext", [d](const string& address, const string& transition, const string& normalisation) {
                // All three values are strings, so exchanging transition and normalisation here
                // would go unnoticed by the compiler.
                d->PlayerNext(address, transition, normalisation);
            })),
        inOrder(bindMethod<>("PlayerPlay", [d]() { d->PlayerPlay(); })),
        inOrder(bindMethod<>("PlayerPause", [d]() { d->PlayerPause(); })),
        inOrder(bindMethod<>("PlayerStop", [d]() { d->PlayerStop(); })),
        inOrder(bindMethod<double>("PlayerSeek", [d](double seconds) { d->PlayerSeek(seconds); })),
        inOrder(bindMethod<double>("PlayerVolume", [d](double volume) { d->PlayerVolume(volume); })),
        inOrder(bindMethod<double>("PlayerRate", [d](double rate) { d->PlayerRate(rate); })),
        inOrder(bindMethod<string>("PlayerSettings", [d](const string& settings) { return d->PlayerSettings(settings); })),
        bindMethod<string, std::int64_t>("SearchCatalogueFrom", [d](const string& query, std::int64_t offset) {
            return d->SearchCatalogueFrom(query, offset);
        }),
        bindMethod<string>("ArtistCatalogue", [d](const string& artistId) { return d->ArtistCatalogue(artistId); }),
        bindMethod<string>("RelatedArtists", [d](const string& artistId) { return d->RelatedArtists(artistId); }),
        bindMethod<string>("OnlineTrack", [d](const string& id) { return d->OnlineTrack(id); }),
        inOrder(bindMethod<string>("SetAudiusApiKey", [d](const string& key) { return d->SetAudiusApiKey(key); })),
        bindMethod<string>("OpenOnAudius", [d](const string& address) { return d->OpenOnAudius(address); }),
    };
}

}  // namespace orvina

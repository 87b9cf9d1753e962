// The one object bound for the page. Its capitalised methods are the page's
// whole native interface; each is a one-line adapter over a function of its
// area (library, import, catalogue, floating player), all in desktop.cpp,
// beside the table that binds them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/base/cancel_token.h"
#include "common/base/result.h"
#include "floating/artwork.h"
#include "floating/presentation.h"
#include "host/app/library_opening.h"
#include "host/app/page_look.h"
#include "host/catalogue/catalogue.h"
#include "host/catalogue/online_music.h"
#include "host/details/details_service.h"
#include "host/import/import.h"
#include "host/library/library_folder.h"
#include "shell/shell.h"

namespace orvina {

struct Desktop {
    // Reads nothing of the library at `libraryRoot` (only the online music
    // settings kept in that folder): the library arrives through
    // libraryOpened(), from a thread of its own.
    explicit Desktop(std::string libraryRoot, ServiceEnvironment environment = {}, DetailsOptions detailsOptions = {});

    // Takes the library as it opened, or why it could not: opens the details
    // database beside it and starts its worker, makes the library's changes
    // and the imports' progress reach the page, runs `prepare` (the crash
    // clean-up) and then lets every caller waiting in library() go on. Once only.
    void libraryOpened(Result<std::unique_ptr<LibraryFolder>> opened,
                       const std::function<void(LibraryFolder&)>& prepare = {});
    // Blocks until libraryOpened() has run: the library and its details, or
    // why they could not be opened. Never called on the main thread while
    // the window runs, which would stall the window and the page.
    Result<OpenedLibrary*> library() const { return opening_.wait(); }

    // The library's folder, known before it opens.
    const std::string libraryRoot;
    // Handed over by the shell's start-up callback; null until then.
    std::atomic<shell::Context*> ctx{nullptr};
    // Held by every import (Import, ImportFolders, a drop) for its whole run, dialog included.
    std::mutex importMu;
    // Where imports report and how the running one is cancelled.
    ImportControl imports;
    // Which catalogue answers and where the page streams from.
    OnlineMusic onlineMusic;
    // Told of each change of the online music settings (the web view's
    // certificate trust); set before the page loads.
    std::function<void(const CatalogueService&)> onlineMusicChanged;
    // The colours of the listener's palette, for the next start's first frame; set before the page loads.
    std::shared_ptr<SavedPageLook> pageLook;

private:
    // How the details database works, kept for libraryOpened().
    DetailsOptions detailsOptions_;
    // Whether the page's last playback report said a song was playing.
    std::atomic<bool> playing_{false};
    // The library and its details once open. Declared before `notch`, whose
    // destructor waits for presentations that may look up a local cover.
    LibraryOpening opening_;
    // The HTTP clients are made on first use, so that a start pays nothing
    // for them. Declared before `notch`, whose destructor waits for the
    // artwork fetches that use them.
    std::once_flag clientsOnce_;
    std::unique_ptr<CatalogueClient> catalogueClient_;
    std::unique_ptr<ArtworkClient> artworkClient_;

public:
    // The floating player's presentation state, with its own lock.
    notchPresentation notch;

    // The page's native interface, in the order of the bound-method table.
    // As JSON text: the list of a large library is written straight from the
    // library, with no copy and no JSON value in between.
    Result<shell::JsonText> Library();
    Result<ImportResult> Import();
    Result<ImportResult> ImportFolders();
    void CancelImport();
    Result<void> Remove(const std::string& id);
    // A null result reaches the page as null.
    Result<nlohmann::json> SearchCatalogue(const std::string& query);
    Result<nlohmann::json> HomeCatalogue();
    Result<nlohmann::json> RelatedCatalogue(const std::string& id);
    void DisplayNotch(bool enabled, const std::string& edge, const std::string& id, const std::string& title,
                      const std::string& artist, bool playing);
    void DisplayNotchWithArtwork(bool enabled, const std::string& edge, const std::string& id,
                                 const std::string& title, const std::string& artist, bool playing,
                                 const std::string& artwork);
    void FocusFloatingPlayer();
    // The Settings dialog's choice ("audius" or "discovery" and its address):
    // saved and applied at once; answers the settings now in force as the page reads them.
    Result<nlohmann::json> SetOnlineMusic(const std::string& provider, const std::string& address);
    // The page's playback report for the desktop's media controls.
    void ReportPlayback(double position, double duration, double rate, double volume, bool playing, bool shuffle,
                        bool repeat, bool seeked);
    void SetSongNotifications(bool enabled);
    // Song details in library order, a page at a time; a listen counted; one file described.
    Result<shell::JsonText> SongDetails(std::int64_t offset, std::int64_t limit);
    Result<void> RecordListen(const std::string& id, const std::string& kind);
    Result<nlohmann::json> SongFile(const std::string& id);

    // Files and folders dropped on the window (the shell's drop callback).
    void importDropped(const shell::Drop& drop);
    // The media handler, for the shell's fallback and the loopback audio
    // server: the library's media paths and the page's online covers.
    http::Response serveMedia(const http::Request& request);
    // A report of the page, presented with the library's cover, the artwork
    // cache and the native floating player.
    void displayNotch(const FloatingPlayerReport& report);
    // The artwork cache's fetch for the floating player.
    std::string notchArtwork(const std::shared_ptr<CancelToken>& context, const std::string& address);

private:
    // Sends a native event to the page once the window exists.
    void emit(const std::string& name, const nlohmann::json& argument);
    const CatalogueClient& catalogueClient();
    const ArtworkClient& artworkClient();
};

// The bound methods of the table, in order.
std::vector<shell::BoundMethod> boundMethods(Desktop& desktop);

}  // namespace orvina

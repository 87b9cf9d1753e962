// The one object bound for the page. Its capitalised methods are the page's
// whole native interface; each is a one-line adapter over a function of its
// area (library, import, catalogue, floating player), all in desktop.cpp,
// beside the table that binds them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
#include "host/import/library_rebuild.h"
#include "host/library/library_folder.h"
#include "host/player/gst/loudness_scan.h"
#include "host/player/gst/player.h"
#include "media_controls/media_controls.h"
#include "shell/shell.h"

namespace orvina {

struct Desktop {
    // Reads nothing of the library at `libraryRoot` (only the online music
    // settings kept in that folder): the library arrives through
    // libraryOpened(), from a thread of its own.
    explicit Desktop(std::string libraryRoot, ServiceEnvironment environment = {}, DetailsOptions detailsOptions = {},
                     MusicFolderOptions musicFolderOptions = {});

    // Takes the library as it opened, or why it could not: opens the details
    // database beside it and starts its worker, makes the library's changes
    // and the imports' progress reach the page, runs `prepare` (the crash
    // clean-up) and then lets every caller waiting in library() go on. Once only.
    // A list rebuilt at the open (`rebuild`) has its songs' tags read again
    // and the page told once, with the details' own news.
    void libraryOpened(Result<std::unique_ptr<LibraryFolder>> opened,
                       const std::function<void(LibraryFolder&)>& prepare = {},
                       const std::optional<LibraryRebuild>& rebuild = std::nullopt);
    // Blocks until libraryOpened() has run: the library and its details, or
    // why they could not be opened. Never called on the main thread while
    // the window runs, which would stall the window and the page.
    Result<OpenedLibrary*> library() const { return opening_.wait(); }

    // The process's end, in two steps. stopWork(), on the main thread once
    // the window has gone (the shell's onStopping): transfers, imports and
    // the floating player's fetches are cancelled, so that the shell's
    // workers end soon. close(), once they have ended and the audio server
    // has stopped: the import still running on a drop's thread is awaited,
    // and the details worker joined and its database closed.
    void stopWork();
    void close();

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
    // The loopback audio server's base, whose addresses name local songs; set before the page loads.
    std::string localMediaBase;

private:
    // Files handed over before the page listened, and whether it has.
    std::mutex openMu_;
    std::vector<std::string> pendingOpen_;
    bool pageOpens_ = false;
    // How the details database and the music folders work, kept for libraryOpened().
    DetailsOptions detailsOptions_;
    MusicFolderOptions musicFolderOptions_;
    // Whether the page's last playback report said a song was playing.
    std::atomic<bool> playing_{false};
    // The library and its details once open. Declared before `notch`, whose
    // destructor waits for presentations that may look up a local cover.
    LibraryOpening opening_;
    // The HTTP clients are made on first use, so that a start pays nothing
    // for them. Declared before `notch`, whose destructor waits for the
    // artwork fetches that use them.
    std::once_flag catalogueOnce_;
    std::once_flag artworkOnce_;
    // The hosts that catalogue answers named for pictures, which the artwork cache may fetch from.
    ContentHosts contentHosts_;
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
                        bool repeat, bool seeked, bool repeatOne, bool stopped);
    // The chosen song's album, album artist, numbers, genre and address for
    // the media controls: a library song's come from the library and its
    // details, an online song's album and stream address from the page.
    void ReportSong(const std::string& id, const std::string& title, const std::string& artist,
                    const std::string& album, const std::string& stream);
    void SetSongNotifications(bool enabled);
    // Song details in library order, a page at a time; a listen counted; one file described.
    Result<shell::JsonText> SongDetails(std::int64_t offset, std::int64_t limit);
    Result<void> RecordListen(const std::string& id, const std::string& kind);
    Result<nlohmann::json> SongFile(const std::string& id);
    // Online music beyond the three queries: a search's further results, an
    // Audius artist's songs and related artists, one Audius song asked for
    // again, the listener's Audius API key, and a song's page on audius.co
    // opened in the desktop's browser.
    Result<nlohmann::json> SearchCatalogueFrom(const std::string& query, std::int64_t offset);
    Result<nlohmann::json> ArtistCatalogue(const std::string& artistId);
    Result<nlohmann::json> RelatedArtists(const std::string& artistId);
    Result<nlohmann::json> OnlineTrack(const std::string& id);
    Result<nlohmann::json> SetAudiusApiKey(const std::string& key);
    Result<void> OpenOnAudius(const std::string& address);
    // The page's palette for the next start's first frame; the window's
    // title bar follows its darkness.
    Result<void> ReportLook(const std::string& look);
    // The floating player on this desktop, and the page's dialogs it keeps out of the way of.
    Result<nlohmann::json> FloatingPlayerSupport();
    void ReportDialogOpen(bool open);
    // The host's audio player (host/player), which the page's player object
    // drives; each call returns at once and the player answers with
    // "orvina:player" events. Bound in order, so that a load comes before the
    // play that follows it.
    void PlayerLoad(const std::string& address, std::int64_t serial, const std::string& normalisation);
    void PlayerNext(const std::string& address, const std::string& transition, const std::string& normalisation);
    void PlayerPlay();
    void PlayerPause();
    void PlayerStop();
    void PlayerSeek(double seconds);
    void PlayerVolume(double volume);
    void PlayerRate(double rate);
    Result<void> PlayerSettings(const std::string& settings);
    // Starts GStreamer in the background, so that the first song does not wait for it.
    void startPlayer();
    // Songs read again from their files (all when `ids` is empty), as an
    // import runs; the listener's edits of one or many songs.
    Result<nlohmann::json> RereadTags(const nlohmann::json& ids);
    Result<nlohmann::json> EditSongs(const nlohmann::json& ids, const nlohmann::json& fields);
    // A playlist written as "m3u8" or "xspf" where the listener chooses.
    Result<nlohmann::json> ExportPlaylist(const std::string& name, const nlohmann::json& ids, const std::string& format);
    // The files handed over before the page listened (`orvina FILE…`),
    // imported now: {"ids", "missing"} to play in order. From this call on,
    // later ones reach the page as "orvina:open" events.
    Result<nlohmann::json> OpenRequests();
    // Settings → "Music folders": the folders and their state, one added
    // (the folder chooser when `folder` is empty) or removed, whether a
    // deleted file's song goes, and a look at every folder now.
    Result<nlohmann::json> MusicFolders();
    Result<nlohmann::json> AddMusicFolder(const std::string& folder);
    Result<nlohmann::json> RemoveMusicFolder(const std::string& folder);
    Result<nlohmann::json> SetRemoveDeletedSongs(bool remove);
    Result<ImportResult> RescanMusicFolders();

    // Files, folders and playlists to open (the command line, a second
    // launch, the media controls): imported, then played in order. Returns
    // at once; before the page has asked (OpenRequests) they wait for it.
    void openHandedOver(std::vector<std::string> paths);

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
    // The player, made at the first call or by startPlayer().
    player::Player* audioPlayer();
    media_controls::SongDetails songDetailsForControls(const std::string& id, const std::string& title,
                                                       const std::string& artist, const std::string& album,
                                                       const std::string& stream);
    player::PlayerHost playerHost();
    std::once_flag playerOnce_;
    std::unique_ptr<player::Player> player_;
    // Songs' loudness, measured in the background while normalisation is on.
    player::SongGains measuredGainsOf(const std::string& id);
    void measureLoudness();
    std::once_flag loudnessOnce_;
    std::unique_ptr<player::LoudnessScanner> loudness_;
    std::atomic<player::LoudnessScanner*> scanner_{nullptr};  // loudness_, once made, for the library's changes
    const CatalogueClient& catalogueClient();
    const ArtworkClient& artworkClient();
};

// The bound methods of the table, in order.
std::vector<shell::BoundMethod> boundMethods(Desktop& desktop);

}  // namespace orvina

// The page's entry: subscribes the views and outlets to the model's topics,
// reads the stored state, wires every module's controls in the loading order,
// then starts the page. This is the only module with effects at load; the
// others act only when called.
//
// The modules under js/ are layered and import only from their own layer or
// the ones below it: pure (no document, no state), platform (the shell, the
// document and the service settings), model (the state and what changes it),
// views (what draws it) and outlets (keys, the system's media controls, the
// desktop's media controls and the floating player).
import { bridge, subscribe } from "./js/platform/bridge.js";
import { status, wireStatus } from "./js/platform/status.js";
import { tellIfRecovered } from "./js/platform/page-recovery.js";
import { state, onChange, changed } from "./js/model/state.js";
import { loadState, restorePrevious } from "./js/model/restore.js";
import { setContinuation, wirePlayback } from "./js/model/playback.js";
import { prepareContinuation, playContinuation, rememberPlayed } from "./js/model/continuation.js";
import { loadSavedHome, seedHome, refreshHome } from "./js/model/catalogue.js";
import { refresh, followLibraryChanges } from "./js/model/library.js";
import { importReported } from "./js/model/import.js";
import { loadDetails, detailsChanged } from "./js/model/details.js";
import { playOpened, playStartFiles, playlistImported } from "./js/model/opened.js";
import { drawIcons } from "./js/views/icons.js";
import { renderDeck, updatePlaybackStatus, renderTime, fadeCover, wireDeck, setArtistOpener } from "./js/views/deck.js";
import { openArtistPage } from "./js/views/artist-page.js";
import { wireAudiusKey } from "./js/views/settings-audius.js";
import { renderTracks, detailsChangedView, libraryChangedView, renderDetailsFill } from "./js/views/library/render.js";
import { renderLists } from "./js/views/library/playlist-selector.js";
import { smartListInView } from "./js/views/library/in-view.js";
import { showView } from "./js/views/library/view-switch.js";
import { wireLibrary } from "./js/views/library/wire.js";
import { renderHome, wireHome } from "./js/views/home-view.js";
import { renderImport, wireImport } from "./js/views/import-view.js";
import { wirePlaylists } from "./js/views/playlists.js";
import { continuationChanged, wireDialogs } from "./js/views/dialogs.js";
import { applyAppearance, buildPalettePicker, wireAppearance } from "./js/views/appearance.js";
import { renderOnlineMusic, wireOnlineMusic } from "./js/views/online-music.js";
import { readLibraryLayout, wireLibrarySettings } from "./js/views/settings-library.js";
import { readPreferences } from "./js/model/storage.js";
import { wireSongEditor } from "./js/views/song-editor.js";
import { wireTagSettings } from "./js/views/settings-tags.js";
import { renderMusicFolders, wireMusicFolderSettings } from "./js/views/settings-music-folders.js";
import { loadMusicFolders, musicFoldersChanged } from "./js/model/music-folders.js";
import { wireKeys, labelShortcuts } from "./js/outlets/keys.js";
import { updateWindowTitle } from "./js/outlets/window-title.js";
import { registerMediaSession, updateMediaSession } from "./js/outlets/media-session.js";
import {
  floatingPlayerAction, learnDesktopSupport, openFloatingPlayerSettings, showFloatingPlayerSettings,
  updateFloatingPlayer, wireFloatingPlayer,
} from "./js/outlets/floating-player.js";
import {
  mediaCommand, reportPlayback, showSongNotificationsSetting, updateSongNotifications, wireMediaControls,
} from "./js/outlets/media-controls.js";

// Who shows each change of the model, in the order they run.
onChange("playback", renderDeck);
onChange("playback", updateFloatingPlayer);
onChange("playback", () => reportPlayback());
onChange("playback", updateWindowTitle);
onChange("choice", fadeCover);
onChange("choice", () => rememberPlayed(state.selected));
onChange("choice", updateMediaSession);
onChange("playing", updatePlaybackStatus);
onChange("playing", updateMediaSession);
onChange("playing", updateFloatingPlayer);
onChange("playback-status", updatePlaybackStatus);
onChange("time", renderTime);
onChange("lists", renderLists);
onChange("library", libraryChangedView);
onChange("library", renderTracks);
onChange("library", renderHome);
onChange("details", detailsChangedView);
onChange("details-fill", renderDetailsFill);
onChange("home", renderHome);
// Smart lists follow the statistics; other lists do not depend on them.
onChange("details", () => {
  if (smartListInView()) renderTracks();
});
onChange("import", renderImport);
onChange("continuation", continuationChanged);
onChange("online-music", renderOnlineMusic);
onChange("music-folders", renderMusicFolders);
// "view", "browse" (model/browsing.js) and "removing" (model/library.js) have
// no listener yet: the library view draws itself after each of its choices.
// The queue runs out into the similar-songs continuation.
setContinuation({ prepare: prepareContinuation, advance: playContinuation });
// An online artist's name in the deck opens their page.
setArtistOpener(openArtistPage);

async function startHome() {
  try {
    await seedHome();
  } catch {
    // The seed is optional; the cached or live selection stays.
  }
  if (bridge()) refreshHome();
}

// Draws the first screen from what is saved, fills the home view, reads the
// library and restores the song, queue, seeds and playhead of the previous run.
async function start() {
  performance.mark("orvina:wired");
  subscribe("orvina:notch", floatingPlayerAction);
  subscribe("orvina:media", mediaCommand);
  subscribe("orvina:settings", openFloatingPlayerSettings);
  learnDesktopSupport();
  updateSongNotifications();
  // Library changes that arrive while the library is read are held until
  // its answer is in; those sent before the page listened come first.
  followLibraryChanges();
  subscribe("orvina:import", importReported);
  subscribe("orvina:playlist", playlistImported);
  subscribe("orvina:open", playOpened);
  subscribe("orvina:folders", musicFoldersChanged);
  subscribe("orvina:details", detailsChanged);
  applyAppearance(false);
  loadSavedHome();
  renderLists();
  renderTracks();
  changed("playback");
  renderHome();
  // The view that was open when the page last closed comes back.
  showView(state.startView);
  // The start-up benchmark reads when the first full home view reached the screen.
  requestAnimationFrame(() => performance.mark("orvina:home-painted"));
  startHome();
  if (!libraryRead) return;
  try {
    await libraryRead;
    performance.mark("orvina:library-answered");
    // Details are read after the list is drawn and fill in as they come.
    loadDetails();
    loadMusicFolders().catch(() => {});
    // A song the listener chose while the library loaded wins over the restore,
    // and files Orvina was started with win over both.
    if (!state.selected) restorePrevious();
    await playStartFiles().catch(() => status("Orvina could not open the files it was given.", "error"));
  } catch {
    status("Orvina could not load the music library.", "error");
  }
}

// The library was asked for as the document began (library-request.js):
// the host encodes and sends it while the page styles, wires itself and
// draws its first screen, instead of after. Its answer is taken first.
const libraryRead = bridge() ? refresh() : null;
// Its failure is reported where it is awaited, in start().
libraryRead?.catch(() => {});
drawIcons();
wireStatus();
loadState();
state.libraryLayout = readLibraryLayout(readPreferences().libraryLayout);
buildPalettePicker();
wirePlayback();
wireDeck();
wireLibrary();
wirePlaylists();
wireImport();
wireHome();
wireDialogs();
wireKeys();
wireFloatingPlayer();
wireMediaControls();
wireAppearance();
wireOnlineMusic();
wireAudiusKey();
wireLibrarySettings();
wireSongEditor();
wireTagSettings();
wireMusicFolderSettings();
showFloatingPlayerSettings();
showSongNotificationsSetting();
labelShortcuts();
registerMediaSession();
// A page loaded again after its process stopped says so once it has restored
// what it can (a restored song clears the status line as it loads).
start().finally(tellIfRecovered);

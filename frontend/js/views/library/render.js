// Draws the library view from the state: the playlist's, album's or
// artist's page or the tabs, the Songs table, the Albums grid or the
// Artists list, the count and title, the empty texts, and the line of the
// host's reading of song details.
import { byId } from "../../platform/dom.js";
import { state, librarySongs } from "../../model/state.js";
import { detailsFor, detailsSettled } from "../../model/details.js";
import { withDiscHeadings } from "../../pure/browse.js";
import { playlistSongs } from "../../model/library.js";
import { libraryRevised, detailsRevised, warmSoon } from "../../model/browse-cache.js";
import { forgetPage } from "../../model/browsing.js";
import { cover } from "../cover.js";
import {
  searchText, isSearching, listInView, playlistInView, canReorder, kindInView, visibleTracks, visibleGroups,
} from "./in-view.js";
import { shownGroups, setShownGroups } from "./shown.js";
import { drawSongs, renderHeader, hasPicture } from "./songs-table.js";
import { drawAlbums, clearAlbums } from "./albums-grid.js";
import { drawArtists, clearArtists } from "./artists-list.js";
import { renderBrowsePage } from "./browse-page.js";

const emptyTexts = {
  filtering: ["No matches", "Try a song title, artist or album."],
  playlist: ["This playlist is empty", "Play a song, then use Add song to playlist."],
  library: ["No songs yet", "Add audio files from this computer to listen offline."],
  albums: ["No albums", "Songs whose tags name an album show here."],
  "smart:recent": ["Nothing added lately", "Songs you add show here, newest first."],
  "smart:most": ["Nothing played yet", "Songs you play show here, most played first."],
  "smart:never": ["You’ve played every song", "Songs you haven’t played yet show here."],
};

function renderCollectionCover(list) {
  const holder = byId("collection-cover");
  holder.hidden = !list;
  if (!list) return;
  const song = playlistSongs(list).find(hasPicture) || null;
  const id = song ? song.id : "";
  if (holder.firstChild && holder.dataset.id === id) return;
  holder.dataset.id = id;
  holder.replaceChildren(cover(song));
}

export function renderTracks() {
  const list = listInView();
  const searching = isSearching();
  let kind = kindInView();
  // An album or artist that is gone (removed, renamed by its tags) gives way
  // to its list.
  if (kind === "album" || kind === "artist") {
    // Until the library and its details have been read, a restored album
    // waits for its songs (album keys depend on the album artist).
    if (!renderBrowsePage(kind) && state.libraryRead && detailsSettled()) {
      forgetPage(kind);
      kind = kindInView();
      renderBrowsePage(kind);
    }
  } else {
    renderBrowsePage(kind);
  }
  const table = kind === "playlist" || kind === "songs" || kind === "album" || kind === "artist";
  byId("browse-tabs").hidden = Boolean(list);
  for (const button of byId("browse-tabs").querySelectorAll("button[data-tab]")) {
    button.setAttribute("aria-pressed", String(button.dataset.tab === state.browse.tab));
  }
  byId("tracks").hidden = !table;
  byId("albums").hidden = kind !== "albums";
  byId("artists").hidden = kind !== "artists";
  renderHeader(kind);
  const rows = table ? visibleTracks() : [];
  byId("song-header").hidden = !table || rows.length === 0;
  setShownGroups(table ? [] : visibleGroups(kind));
  drawSongs(rows, list, canReorder(), kind === "album" ? withDiscHeadings(rows, detailsFor) : null);
  if (kind === "albums") drawAlbums(shownGroups());
  else clearAlbums();
  if (kind === "artists") drawArtists(shownGroups());
  else clearArtists();
  const size = String(rows.length);
  for (const row of byId("tracks").querySelectorAll(":scope > .track-row")) row.setAttribute("aria-setsize", size);
  byId("tracks").style.setProperty("--row-digits", String(size.length));
  byId("collection-filter").hidden = !list;
  renderCollectionCover(list);
  const count = table ? rows.length : shownGroups().length;
  const noun = kind === "albums" ? ["album", "albums"] : kind === "artists" ? ["artist", "artists"] : ["song", "songs"];
  byId("track-count").textContent =
    `${count} ${count === 1 ? noun[0] : noun[1]}${searching ? " in your library" : ""}`;
  byId("library-title").textContent = searching ? "Search results" : list ? list.name : "Your library";
  byId("play-list").disabled = rows.length === 0 && shownGroups().length === 0;
  byId("empty").hidden = count > 0;
  const filtering = searching || (list && byId("playlist-filter").value.trim() !== "");
  const emptyLibrary = state.tracks.length === 0 && librarySongs().length === 0;
  const emptyKind = filtering
    ? "filtering"
    : list
      ? (list.smart ? list.id : "playlist")
      : kind === "albums" && !emptyLibrary ? "albums" : "library";
  byId("rename-playlist").hidden = !playlistInView();
  byId("delete-playlist").hidden = !playlistInView();
  byId("export-playlist").hidden = !playlistInView();
  const [title, message] = emptyTexts[emptyKind];
  byId("empty-title").textContent = title;
  byId("empty-message").textContent = message;
  // An empty library invites the listener to add music.
  byId("empty-actions").hidden = emptyKind !== "library";
}

// Called on every library change, before the view redraws.
export function libraryChangedView() {
  libraryRevised();
  warmSoon(searchText);
}

// Redraws after the details changed: the cells show them, and a sort or an
// album's order may depend on them.
export function detailsChangedView() {
  detailsRevised();
  renderTracks();
  warmSoon(searchText);
}

// The host's reading of details for songs imported before it kept them.
export function renderDetailsFill(fill) {
  const line = byId("details-progress");
  line.hidden = !fill;
  line.textContent = fill ? `Reading song details: ${fill.done.toLocaleString()} of ${fill.total.toLocaleString()}` : "";
}

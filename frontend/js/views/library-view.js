// The library view: the song list of the library, of one playlist or of a
// smart list, with the word filter, the switch between the home and library
// views, the remove confirmation, and the songs of a playlist reordered by
// dragging (the playlist editor, picker and deletion: playlists.js).
import { byId, element, setLabel } from "../platform/dom.js";
import { status, setStatusScope } from "../platform/status.js";
import { narrowingFilter } from "../pure/matcher.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { state, songForID, librarySongs } from "../model/state.js";
import { playSelection } from "../model/playback.js";
import { movePlaylistSong, removeFromPlaylist, removeSong } from "../model/library.js";
import { detailsFor } from "../model/details.js";
import { smartListFor, smartListSongs, smartLists } from "../pure/smart-lists.js";
import { iconElement } from "./icons.js";
import { cover } from "./cover.js";
import { markAvailability } from "./song-row.js";
import { openDialog } from "./dialogs.js";
import { searchCatalogue } from "./online-results.js";
import { virtualList } from "./virtual-list.js";
import { reorderable } from "./reorder.js";

// The song each drawn row stands for; the list has one delegated listener.
const rowSongs = new WeakMap();
// The rows shown, all of them: only those near the window are drawn, but
// playing, "Play all", the count and the keys work on the whole list.
let shownRows = [];
// The playlist the drawn rows were built for: their remove labels say so,
// and whether they carry drag handles.
let drawnList = null;
let drawnReorderable = false;
let trackList = null;
const filter = narrowingFilter();

function searchText() {
  return byId("search").value;
}

// Searching overrides the chosen view while the search box holds more than
// white space.
export function isSearching() {
  return searchText().trim() !== "";
}

export function showView(view) {
  state.currentView = view;
  const searching = isSearching();
  byId("home-view").hidden = !(view === "home" && !searching);
  byId("library-view").hidden = !(view === "library" || searching);
  byId("nav-home").setAttribute("aria-pressed", String(!searching && view === "home"));
  byId("nav-library").setAttribute("aria-pressed", String(!searching && view === "library"));
  byId("nav-search").setAttribute("aria-pressed", String(searching));
  document.querySelector("#library-view .library-actions").hidden = searching;
  document.querySelector("#library-view .listing-tools").hidden = searching;
  setStatusScope(viewScope());
}

// The view the listener sees, as the key that status messages belong to: a
// message raised for one playlist goes when another one is opened.
export function viewScope() {
  if (isSearching()) return "search";
  if (state.currentView !== "library") return state.currentView;
  return state.activeList ? `library:${state.activeList}` : "library";
}

export function navigate(view) {
  byId("search").value = "";
  showView(view);
  renderTracks();
  searchCatalogue();
}

// The playlist or smart list shown in the library view; a search always
// covers the whole library instead.
export function listInView() {
  if (isSearching() || !state.activeList) return null;
  return smartListFor(state.activeList) || state.lists.find((list) => list.id === state.activeList) || null;
}

// A playlist of the listener's own, which can be edited.
export function playlistInView() {
  const list = listInView();
  return list && !list.smart ? list : null;
}

export function smartListInView() {
  const list = listInView();
  return Boolean(list && list.smart);
}

function playlistSongs(list) {
  if (list.smart) return smartListSongs(list.id, state.tracks, detailsFor);
  return list.tracks.map(songForID).filter((song) => song);
}

// Songs can be dragged into another order in a playlist shown whole.
function canReorder() {
  return Boolean(playlistInView()) && byId("playlist-filter").value.trim() === "";
}

export function visibleTracks() {
  const list = listInView();
  const songs = list ? playlistSongs(list) : librarySongs();
  return filter(songs, list ? byId("playlist-filter").value : searchText());
}

export function renderLists() {
  const selector = byId("playlists");
  const options = [new Option("All tracks", "")];
  for (const list of state.lists) options.push(new Option(list.name, list.id));
  const smart = document.createElement("optgroup");
  smart.label = "Smart lists";
  smart.append(...smartLists.map((list) => new Option(list.name, list.id)));
  selector.replaceChildren(...options, smart);
  selector.value = state.activeList;
  // A playlist that has gone (deleted) leaves the view on all songs.
  if (selector.value !== state.activeList) {
    state.activeList = "";
    selector.value = "";
  }
}

function detailLine(song) {
  return [song.artist, song.album].filter((part) => part).join(" · ");
}

function trackRow(song, index) {
  const list = drawnList && !drawnList.smart ? drawnList : null;
  const row = element("div", state.selected && song.id === state.selected.id ? "track-row is-current" : "track-row");
  row.dataset.track = song.id;
  row.dataset.key = song.id;
  row.setAttribute("role", "listitem");
  row.setAttribute("aria-setsize", String(shownRows.length));
  row.setAttribute("aria-posinset", String(index + 1));
  const pick = element("button", "pick");
  pick.type = "button";
  pick.setAttribute("aria-label", `Play ${song.title}`);
  const text = element("span", "text");
  text.append(element("strong", "", song.title), element("small", "", detailLine(song)));
  pick.append(cover(song, true), text);
  const remove = element("button", "icon remove");
  remove.type = "button";
  remove.append(iconElement("trash"));
  setLabel(remove, list ? `Remove ${song.title} from this playlist` : `Remove ${song.title}`);
  if (drawnReorderable) {
    const handle = element("span", "drag-handle");
    handle.title = "Drag to move (or Alt+Up, Alt+Down)";
    handle.setAttribute("aria-hidden", "true");
    pick.setAttribute("aria-keyshortcuts", "Alt+ArrowUp Alt+ArrowDown");
    row.append(handle);
  }
  row.append(pick, remove);
  markAvailability(row, song, pick);
  rowSongs.set(row, song);
  return row;
}

function hasPicture(song) {
  return Boolean(song.art || song.cover || (Array.isArray(song.mirrors) && song.mirrors.length));
}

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

const emptyTexts = {
  filtering: ["No matches", "Try a song title, artist or album."],
  playlist: ["This playlist is empty", "Play a song, then use Add song to playlist."],
  library: ["No songs yet", "Add audio files from this computer to listen offline."],
  "smart:recent": ["Nothing added lately", "Songs you add show here, newest first."],
  "smart:most": ["Nothing played yet", "Songs you play show here, most played first."],
  "smart:never": ["You’ve played every song", "Songs you haven’t played yet show here."],
};

function songList() {
  trackList ??= virtualList(byId("tracks"), trackRow);
  return trackList;
}

export function renderTracks() {
  const list = listInView();
  const searching = isSearching();
  const rows = visibleTracks();
  const reorder = canReorder();
  // A row's remove label and drag handle depend on the playlist in view as
  // well as on its song; when that changes every row is built anew.
  const rebuild = drawnList !== list || drawnReorderable !== reorder;
  shownRows = rows;
  drawnList = list;
  drawnReorderable = reorder;
  songList().setItems(shownRows, rebuild);
  const size = String(rows.length);
  for (const row of byId("tracks").children) row.setAttribute("aria-setsize", size);
  byId("tracks").style.setProperty("--row-digits", String(size.length));
  byId("collection-filter").hidden = !list;
  renderCollectionCover(list);
  const count = rows.length;
  byId("track-count").textContent =
    `${count} ${count === 1 ? "song" : "songs"}${searching ? " in your library" : ""}`;
  byId("library-title").textContent = searching ? "Search results" : list ? list.name : "Your library";
  byId("play-list").disabled = count === 0;
  byId("empty").hidden = count > 0;
  const filtering = searching || (list && byId("playlist-filter").value.trim() !== "");
  const kind = filtering ? "filtering" : list ? (list.smart ? list.id : "playlist") : "library";
  byId("rename-playlist").hidden = !playlistInView();
  byId("delete-playlist").hidden = !playlistInView();
  const [title, message] = emptyTexts[kind];
  byId("empty-title").textContent = title;
  byId("empty-message").textContent = message;
  // An empty library invites the listener to add music.
  byId("empty-actions").hidden = kind !== "library";
}

function confirmRemoval(song) {
  state.removing = song;
  byId("remove-message").textContent = isOnline(song)
    ? "Remove this saved song from your playlists on this computer?"
    : "Orvina will remove its copy. The original audio file stays on your computer.";
  openDialog("remove-confirm");
}

function rowClicked(event) {
  const button = event.target.closest("button");
  const row = button && button.closest(".track-row");
  const song = row && rowSongs.get(row);
  if (!song) return;
  if (button.classList.contains("pick")) {
    playSelection(song, shownRows);
  } else if (button.classList.contains("remove")) {
    const list = playlistInView();
    if (list) {
      removeFromPlaylist(list.id, [song.id]);
      status(`Removed from ${list.name}.`);
    } else {
      confirmRemoval(song);
    }
  }
}

// Moves a song of the playlist in view from one shown place to another.
function moveShownSong(from, to) {
  const list = playlistInView();
  if (!list || from === to || !shownRows[from] || !shownRows[to]) return;
  movePlaylistSong(list.id, shownRows[from].id, shownRows[to].id, to > from);
}

async function removeConfirmed() {
  const song = state.removing;
  if (!song) return;
  const button = byId("remove-track");
  button.disabled = true;
  try {
    await removeSong(song);
    byId("remove-confirm").close();
  } catch {
    status("Orvina could not remove this song.", "error");
  } finally {
    button.disabled = false;
  }
}

function searchChanged() {
  showView(state.currentView);
  renderTracks();
  searchCatalogue();
}

// The arrow keys move between rows (to the same button of the next or
// previous row), Page Up and Page Down by a window of rows, Home and End to
// the first and last row, drawing the row first when it is not drawn yet.
const rowKeys = {
  ArrowDown: (index) => index + 1,
  ArrowUp: (index) => index - 1,
  PageDown: (index) => index + songList().rowsPerWindow(),
  PageUp: (index) => index - songList().rowsPerWindow(),
  Home: () => 0,
  End: () => shownRows.length - 1,
};

function rowKeyPressed(event) {
  const move = rowKeys[event.key];
  if (!move || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const button = event.target.closest && event.target.closest("button");
  const index = songList().indexOf(event.target);
  if (!button || index < 0) return;
  event.preventDefault();
  const target = Math.max(0, Math.min(shownRows.length - 1, move(index)));
  const row = songList().reveal(target);
  const same = row && row.querySelector(button.classList.contains("remove") ? "button.remove" : "button.pick");
  if (same) same.focus({ preventScroll: true });
}

export function wireLibrary() {
  byId("tracks").addEventListener("click", rowClicked);
  byId("tracks").addEventListener("keydown", rowKeyPressed);
  byId("remove-track").addEventListener("click", removeConfirmed);
  byId("play-list").addEventListener("click", () => {
    const songs = visibleTracks();
    if (songs.length) playSelection(songs[0], songs);
  });
  byId("playlists").addEventListener("change", (event) => {
    state.activeList = event.target.value;
    byId("playlist-filter").value = "";
    renderTracks();
    setStatusScope(viewScope());
  });
  byId("playlist-filter").addEventListener("input", renderTracks);
  reorderable(byId("tracks"), {
    indexOf: (row) => (canReorder() ? songList().indexOf(row) : -1),
    move: moveShownSong,
    reveal: (index) => songList().reveal(index),
  });
  byId("search").addEventListener("input", searchChanged);
  byId("nav-home").addEventListener("click", () => navigate("home"));
  byId("nav-library").addEventListener("click", () => navigate("library"));
  byId("open-library").addEventListener("click", () => navigate("library"));
  document.querySelector("a.brand").addEventListener("click", (event) => {
    event.preventDefault();
    navigate("home");
  });
  byId("nav-search").addEventListener("click", () => {
    const box = byId("search");
    box.focus();
    box.select();
  });
  // Buttons that name a dialog in data-cancel close it; they carry type
  // "button", so they close even while a required field is empty.
  document.addEventListener("click", (event) => {
    const button = event.target.closest && event.target.closest("button[data-cancel]");
    if (!button) return;
    const dialog = byId(button.dataset.cancel);
    if (dialog && dialog.open) dialog.close();
  });
}

// The library view: the song list of the library or of one playlist with the
// word filter, the switch between the home and library views, the remove
// confirmation and the playlist editor and picker.
import { byId, element, setLabel } from "../platform/dom.js";
import { status } from "../platform/status.js";
import { narrowingFilter } from "../pure/matcher.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { state, songForID, librarySongs } from "../model/state.js";
import { playSelection } from "../model/playback.js";
import { addToPlaylist, createPlaylist, removeFromPlaylist, removeSong } from "../model/library.js";
import { iconElement } from "./icons.js";
import { cover } from "./cover.js";
import { markAvailability } from "./song-row.js";
import { openDialog } from "./dialogs.js";
import { searchCatalogue } from "./online-results.js";
import { virtualList } from "./virtual-list.js";

// The song each drawn row stands for; the list has one delegated listener.
const rowSongs = new WeakMap();
// The rows shown, all of them: only those near the window are drawn, but
// playing, "Play all", the count and the keys work on the whole list.
let shownRows = [];
// The playlist the drawn rows were built for: their remove labels say so.
let drawnList = null;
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
}

export function navigate(view) {
  byId("search").value = "";
  showView(view);
  renderTracks();
  searchCatalogue();
}

// The playlist shown in the library view; a search always covers the whole
// library instead.
function listInView() {
  if (isSearching() || !state.activeList) return null;
  return state.lists.find((list) => list.id === state.activeList) || null;
}

function playlistSongs(list) {
  return list.tracks.map(songForID).filter((song) => song);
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
  selector.replaceChildren(...options);
  selector.value = state.activeList;
}

function detailLine(song) {
  return [song.artist, song.album].filter((part) => part).join(" · ");
}

function trackRow(song, index) {
  const list = drawnList;
  const row = element("div", state.selected && song.id === state.selected.id ? "track-row is-current" : "track-row");
  row.dataset.track = song.id;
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
};

function songList() {
  trackList ??= virtualList(byId("tracks"), trackRow);
  return trackList;
}

export function renderTracks() {
  const list = listInView();
  const searching = isSearching();
  const rows = visibleTracks();
  // A row's remove label depends on the playlist in view as well as on its
  // song; when that changes every row is built anew.
  const rebuild = drawnList !== list;
  shownRows = rows;
  drawnList = list;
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
  const kind = filtering ? "filtering" : list ? "playlist" : "library";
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
    const list = listInView();
    if (list) {
      removeFromPlaylist(list, song);
      status(`Removed from ${list.name}.`);
    } else {
      confirmRemoval(song);
    }
  }
}

function playlistSubmitted(event) {
  event.preventDefault();
  const name = byId("playlist-name").value.trim();
  if (!name) return;
  const seed = state.playlistSeed;
  // The new playlist is shown unfiltered, so the filter is emptied before it is drawn.
  byId("playlist-filter").value = "";
  byId("playlist-name").value = "";
  byId("playlist-editor").close();
  state.playlistSeed = null;
  createPlaylist(name, seed);
  if (seed) status(`Added to ${name}.`);
}

export function playlistPicker() {
  const song = state.selected;
  if (!song) return;
  const picker = byId("playlist-picker");
  const create = element("button", "primary", "New playlist");
  create.type = "button";
  create.addEventListener("click", () => {
    state.playlistSeed = song;
    picker.close();
    openDialog("playlist-editor");
  });
  const choices = state.lists.map((list) => {
    const choice = element("button", "quiet", list.name);
    choice.type = "button";
    choice.disabled = list.tracks.includes(song.id);
    choice.addEventListener("click", () => {
      if (!addToPlaylist(list, song)) return;
      picker.close();
      status(`Added to ${list.name}.`);
    });
    return choice;
  });
  byId("playlist-options").replaceChildren(create, ...choices);
  openDialog("playlist-picker");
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
    status("Orvina could not remove this song.");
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
  byId("new-playlist").addEventListener("click", () => {
    state.playlistSeed = null;
    openDialog("playlist-editor");
  });
  byId("playlist-form").addEventListener("submit", playlistSubmitted);
  byId("playlists").addEventListener("change", (event) => {
    state.activeList = event.target.value;
    byId("playlist-filter").value = "";
    renderTracks();
  });
  byId("playlist-filter").addEventListener("input", renderTracks);
  byId("save-to-playlist").addEventListener("click", playlistPicker);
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

// The library view: the song list of the library or of one playlist with the
// word filter, the switch between the home and library views, "Add music",
// the remove confirmation and the playlist editor and picker.
import { byId, element, setLabel } from "../platform/dom.js";
import { status } from "../platform/status.js";
import { filterSongs } from "../pure/matcher.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { state, songForID, librarySongs } from "../model/state.js";
import { playSelection } from "../model/playback.js";
import {
  addToPlaylist, createPlaylist, importMusic, removeFromPlaylist, removeSong,
} from "../model/library.js";
import { iconElement } from "./icons.js";
import { cover } from "./cover.js";
import { markAvailability } from "./song-row.js";
import { openDialog } from "./dialogs.js";
import { searchCatalogue } from "./online-results.js";

// The song each drawn row stands for; the list has one delegated listener.
const rowSongs = new WeakMap();
let shownRows = [];

// A long list is drawn in batches: the first at once, each further one when
// the last drawn row comes near the visible area. Building and laying out
// every row of a large library on each keystroke would stall the page for
// seconds.
// The first batch fills a tall window with room to spare; the layout of the
// rows, not the filter, is most of the cost of a keystroke.
const firstBatch = 80;
const laterBatch = 200;
let undrawn = [];
let drawnList = null;
let rowWatcher = null;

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
  return filterSongs(songs, list ? byId("playlist-filter").value : searchText());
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

function trackRow(song, list, currentId) {
  const row = element("div", song.id === currentId ? "track-row is-current" : "track-row");
  row.dataset.track = song.id;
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

function drawRows(count) {
  const currentId = state.selected ? state.selected.id : "";
  const batch = undrawn.splice(0, count);
  byId("tracks").append(...batch.map((song) => trackRow(song, drawnList, currentId)));
}

function nearEnd(entries) {
  if (!entries.some((entry) => entry.isIntersecting)) return;
  drawRows(laterBatch);
  watchLastRow();
}

// Watching a new element reports its state at once, so a batch that still
// leaves the end in view is followed by the next one.
function watchLastRow() {
  if (rowWatcher) rowWatcher.disconnect();
  if (undrawn.length === 0) return;
  if (typeof IntersectionObserver !== "function") {
    drawRows(undrawn.length);
    return;
  }
  rowWatcher ??= new IntersectionObserver(nearEnd, { rootMargin: "1200px 0px" });
  rowWatcher.observe(byId("tracks").lastElementChild);
}

export function renderTracks() {
  const list = listInView();
  const searching = isSearching();
  const rows = visibleTracks();
  shownRows = rows;
  byId("tracks").replaceChildren();
  undrawn = [...rows];
  drawnList = list;
  drawRows(firstBatch);
  watchLastRow();
  byId("collection-filter").hidden = !list;
  renderCollectionCover(list);
  const count = rows.length;
  byId("track-count").textContent =
    `${count} ${count === 1 ? "song" : "songs"}${searching ? " in your library" : ""}`;
  byId("library-title").textContent = searching ? "Search results" : list ? list.name : "Your library";
  byId("play-list").disabled = count === 0;
  byId("empty").hidden = count > 0;
  const filtering = searching || (list && byId("playlist-filter").value.trim() !== "");
  const [title, message] = emptyTexts[filtering ? "filtering" : list ? "playlist" : "library"];
  byId("empty-title").textContent = title;
  byId("empty-message").textContent = message;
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

// The notices of an import, each only when its count is above 0.
export function importNotices(result) {
  const count = (value) => (typeof value === "number" && value > 0 ? value : 0);
  const added = count(result && result.added);
  const duplicate = count(result && result.duplicate);
  const failed = count(result && result.failed);
  const notices = [];
  if (added) notices.push(`Added ${added} ${added === 1 ? "song" : "songs"}`);
  if (duplicate) notices.push(`Already in library: ${duplicate}`);
  if (failed) notices.push(`Could not import: ${failed}`);
  return notices;
}

async function addMusic() {
  const button = byId("add-music");
  button.disabled = true;
  try {
    const result = await importMusic();
    const notices = importNotices(result);
    if (notices.length) status(notices.join(" · "));
  } catch {
    status("Orvina could not add the selected files.");
  } finally {
    button.disabled = false;
  }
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

export function wireLibrary() {
  byId("tracks").addEventListener("click", rowClicked);
  byId("add-music").addEventListener("click", addMusic);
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

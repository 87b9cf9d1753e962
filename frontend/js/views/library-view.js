// The library view: the songs of the library, of one playlist or of a smart
// list with the word filter, browsed as a sortable Songs table, an Albums
// grid or an Artists list with their album and artist pages; the switch
// between the home and library views; the song menu and selection; the
// remove confirmation; the songs of a playlist reordered by dragging (the
// playlist editor, picker and deletion: playlists.js).
import { byId, element, setLabel } from "../platform/dom.js";
import { inBackground, dropBackground } from "../platform/background.js";
import { status, setStatusScope } from "../platform/status.js";
import { narrowingFilter } from "../pure/matcher.js";
import { isOnline, isUnavailable } from "../pure/catalogue-songs.js";
import { formatTime } from "../pure/time.js";
import {
  sortSongs, orderedSongs, sortColumns, sortsByDetails, groupAlbums, albumOrder, artistKey, artistSongs, rangeIds,
  isSortColumn, songOrder, songOrderSteps, orderWithin, groupAlbumsSteps, albumOf, groupArtistsSteps,
} from "../pure/browse.js";
import { finish } from "../pure/steps.js";
import { state, songForID, librarySongs } from "../model/state.js";
import { playSelection, choose } from "../model/playback.js";
import {
  addToPlaylist, createPlaylist, movePlaylistSong, removeFromPlaylist, removeSong,
} from "../model/library.js";
import { playNext, addToQueue, removeFromQueue } from "../model/queue.js";
import { detailsFor, detailsSettled } from "../model/details.js";
import { savePreferences } from "../model/storage.js";
import { smartListFor, smartListSongs, smartLists } from "../pure/smart-lists.js";
import { iconElement } from "./icons.js";
import { cover } from "./cover.js";
import { markAvailability } from "./song-row.js";
import { openDialog } from "./dialogs.js";
import { searchCatalogue } from "./online-results.js";
import { virtualList } from "./virtual-list.js";
import { openMenu, closeMenu } from "./context-menu.js";
import { showSongDetails, formatDate } from "./details-dialog.js";
import { reorderable } from "./reorder.js";

// The song each drawn row stands for; the list has one delegated listener.
const rowSongs = new WeakMap();
// The album or artist each drawn card or row stands for.
const cardItems = new WeakMap();
// The rows shown, all of them: only those near the window are drawn, but
// playing, "Play all", the count and the keys work on the whole list.
let shownRows = [];
// The albums or artists shown by the grid or the list.
let shownGroups = [];
// What the drawn rows were built for (the playlist in view and the details
// they show): when it changes every row is built anew.
let drawnList = null;
let drawnReorderable = false;
let drawnDetails = 0;
let detailsRevision = 0;
let trackList = null;
let albumList = null;
let artistList = null;
let albumsPerRow = 0;
// The selected songs of the table (ids) and the row a Shift+click extends from.
let selection = new Set();
let anchor = -1;
// The last time a key opened the menu, so that the context menu event the
// same key sends does not open it again at the pointer.
let keyMenuAt = -Infinity;
const filter = narrowingFilter();
// Grouping and sorting a large library takes long enough to be done once per
// change: results are kept until the library, the details or their other
// inputs change. A result can be worked out in steps (steps.js), in the
// background; asked for before its last step, it is finished at once.
let libraryRevision = 0;
const memo = new Map();

// The kept entry for `name`, { stamp, steps, value }, made anew, with the
// steps that work it out still to run, when its inputs have changed.
function keptEntry(name, inputs, makeSteps, usesDetails = true) {
  const stamp = [libraryRevision, usesDetails ? detailsRevision : "", ...inputs].join("\u0001");
  let entry = memo.get(name);
  if (!entry || entry.stamp !== stamp) {
    entry = { stamp, steps: makeSteps(), value: undefined };
    memo.set(name, entry);
  }
  return entry;
}

function finished(entry) {
  if (entry.steps !== null) {
    entry.value = finish(entry.steps);
    entry.steps = null;
  }
  return entry.value;
}

function remembered(name, inputs, make, usesDetails = true) {
  return finished(keptEntry(name, inputs, function* () {
    return make();
  }, usesDetails));
}

// The browsing choices are saved a moment after they change, so that a
// click draws first; a pending save is written when the page goes away.
let saveTimer = null;

function saveBrowsing() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(flushBrowsing, 250);
}

function flushBrowsing() {
  if (saveTimer === null) return;
  clearTimeout(saveTimer);
  saveTimer = null;
  savePreferences();
}

// Called on every library change, before the view redraws.
export function libraryChangedView() {
  libraryRevision += 1;
  warmSoon();
}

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
  saveBrowsing();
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

// What the library view shows: a playlist's songs, the Songs table, the
// Albums grid or an album, the Artists list or an artist.
function browsing() {
  if (listInView()) return "playlist";
  const { tab, album, artist } = state.browse;
  if (tab === "albums") return album && !isSearching() ? "album" : "albums";
  if (tab === "artists") return artist && !isSearching() ? "artist" : "artists";
  return "songs";
}

// The Songs table (and search results) follow the chosen sort; a playlist
// keeps its own order, an album and an artist their albums' order.
function filteredLibrary() {
  return filter(librarySongs(), searchText());
}

// The order of the library by a column, kept for each column until the
// library or (for the columns of details) the details change: reversing a
// sort, or coming back to a column sorted before, sorts nothing, and details
// still arriving leave the title, artist and album orders be.
function libraryOrderEntry(key) {
  return keptEntry(`order:${key}`, [], () => songOrderSteps(librarySongs(), key, detailsFor), sortsByDetails(key));
}

// The order of the songs shown, the library or the songs a search found. A
// search's songs are taken in the library's order once that is known (in
// the background, soon after a change): a keystroke then walks it instead
// of sorting.
function libraryOrder(key, text) {
  const songs = librarySongs();
  const found = filteredLibrary();
  const whole = libraryOrderEntry(key);
  if (found === songs) return finished(whole);
  return remembered(`found-order:${key}`, [text], () =>
    (whole.steps === null && orderWithin(whole.value, songs, found)) || songOrder(found, key, detailsFor),
  sortsByDetails(key));
}

function sortedLibrary() {
  const sort = state.browse.sort;
  if (!sort) return filteredLibrary();
  const text = searchText();
  return remembered("sorted", [text, sort.key, sort.reverse], () =>
    orderedSongs(filteredLibrary(), libraryOrder(sort.key, text), sort.reverse));
}

function allAlbumsEntry() {
  return keptEntry("albums", [], () => groupAlbumsSteps(librarySongs(), detailsFor));
}

function allAlbums() {
  return finished(allAlbumsEntry());
}

// The album a song is on (an album of several artists depends on its other
// songs, so this is looked up, not worked out from the song alone).
function albumOfSong(song) {
  return albumOf(allAlbums(), song.id);
}

// Grouping and sorting 20,000 songs takes longer than a click may, so once
// the library or its details have settled for a moment, the albums, the
// artists and each column's order are worked out in the background, a step
// at a time (each a millisecond or two at 100,000 songs), after the search
// texts. A click that comes first finishes the result it needs itself.
const warmDelay = 400;
let warmTimer = null;
const warmEntries = [
  allAlbumsEntry,
  () => artistsEntry(searchText()),
  ...sortColumns.map((key) => () => libraryOrderEntry(key)),
];
let warmedUpTo = 0;

function warmSoon() {
  clearTimeout(warmTimer);
  dropBackground(warmStep);
  warmTimer = setTimeout(() => {
    warmTimer = null;
    warmedUpTo = 0;
    inBackground(warmStep, 1);
  }, warmDelay);
}

// Runs one step of the first result not worked out yet; gives whether any
// is left.
function warmStep() {
  if (librarySongs().length === 0) return false;
  for (; warmedUpTo < warmEntries.length; warmedUpTo += 1) {
    const entry = warmEntries[warmedUpTo]();
    if (entry.steps === null) continue;
    const { done, value } = entry.steps.next();
    if (done) {
      entry.value = value;
      entry.steps = null;
    }
    return true;
  }
  return false;
}

// The open album, its songs in play order.
function openedAlbum() {
  const key = state.browse.album;
  return remembered("album", [key], () => {
    const index = remembered("album-index", [], () => new Map(allAlbums().map((album) => [album.key, album])));
    const album = index.get(key);
    return album ? { ...album, songs: albumOrder(album.songs, detailsFor) } : null;
  });
}

function openedArtist() {
  const key = state.browse.artist;
  return remembered("artist", [key], () => {
    const songs = artistSongs(librarySongs(), key, detailsFor);
    if (songs.length === 0) return null;
    const named = songs.find((song) => artistKey(song.artist) === key);
    return { key, name: named ? named.artist.trim() : songs[0].artist, songs };
  });
}

const inAlbumOrder = (songs) => sortSongs(songs, "number", false, detailsFor);

// The songs the library view shows now, in their order; in the Albums and
// Artists lists, the songs of the albums or artists shown.
export function visibleTracks() {
  const list = listInView();
  const kind = browsing();
  if (kind === "playlist") return filter(playlistSongs(list), byId("playlist-filter").value);
  if (kind === "songs") return sortedLibrary();
  if (kind === "album") {
    const album = openedAlbum();
    return album ? album.songs : [];
  }
  if (kind === "artist") {
    const artist = openedArtist();
    return artist ? remembered("artist-songs", [artist.key], () => inAlbumOrder(artist.songs)) : [];
  }
  const groups = visibleGroups(kind);
  return kind === "albums" ? groups.flatMap((album) => albumOrder(album.songs, detailsFor)) : groups.flatMap((artist) => artist.songs);
}

function visibleGroups(kind) {
  const text = searchText();
  if (kind === "albums") {
    return text.trim() === "" ? allAlbums() : remembered("albums-found", [text], () => groupAlbums(filteredLibrary(), detailsFor));
  }
  return finished(artistsEntry(text));
}

function artistsEntry(text) {
  return keptEntry("artists", [text], () => groupArtistsSteps(filteredLibrary()));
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

function cell(className, text) {
  return element("span", `cell ${className}`, text === undefined || text === null ? "" : String(text));
}

function moreButton(label) {
  const more = element("button", "more", "…");
  more.type = "button";
  more.setAttribute("aria-haspopup", "menu");
  setLabel(more, label);
  return more;
}

// The texts of a row's detail cells, by the cell's class suffix.
function detailCells(details) {
  return {
    number: Number.isFinite(details.track) ? String(details.track) : "",
    year: Number.isFinite(details.year) ? String(details.year) : "",
    duration: Number.isFinite(details.duration) ? formatTime(details.duration) : "",
    added: formatDate(details.added),
    plays: Number.isFinite(details.plays) ? String(details.plays) : "",
  };
}

// New details reach the drawn rows in place, so that a focused row keeps
// its focus while the host fills details in.
function refreshDetailCells() {
  for (const row of byId("tracks").children) {
    const song = rowSongs.get(row);
    if (!song) continue;
    const cells = detailCells(detailsFor(song.id) || {});
    for (const [name, value] of Object.entries(cells)) {
      const node = row.querySelector(`.cell-${name}`);
      if (node && node.textContent !== value) node.textContent = value;
    }
  }
}

// A song row's parts as the table draws them, built once: each row is a copy
// filled in, as copying elements costs far less than creating them one by one.
let rowTemplate = null;

function trackRowTemplate() {
  if (rowTemplate) return rowTemplate;
  const row = element("div", "track-row");
  row.setAttribute("role", "listitem");
  const pick = element("button", "pick");
  pick.type = "button";
  const text = element("span", "text");
  text.append(element("strong", ""), element("small", ""));
  pick.append(text);
  const remove = element("button", "icon remove");
  remove.type = "button";
  remove.append(iconElement("trash"));
  const cells = ["number", "artist", "album", "year", "duration", "added", "plays"].map((name) => cell(`cell-${name}`));
  row.append(cells[0], pick, ...cells.slice(1), remove, moreButton(""));
  rowTemplate = row;
  return row;
}

function trackRow(song, index) {
  const row = trackRowTemplate().cloneNode(true);
  fillTrackRow(row, song, index);
  if (drawnReorderable) {
    const handle = element("span", "drag-handle");
    handle.title = "Drag to move (or Alt+Up, Alt+Down)";
    handle.setAttribute("aria-hidden", "true");
    row.children[1].setAttribute("aria-keyshortcuts", "Alt+ArrowUp Alt+ArrowDown");
    row.firstChild.prepend(handle);
  }
  markAvailability(row, song, row.children[1]);
  return row;
}

// A drawn row shows another song in place: its elements stay where they are
// and only what differs is written, which costs the page far less than new
// rows. A row that carries more than a song's texts (a drag under way, an
// unavailable song's marks) or the other kind of row is not reused.
function reuseTrackRow(row, song, index) {
  if (row.hasAttribute("data-drop") || row.classList.contains("is-dragging") || row.classList.contains("is-unavailable")) {
    return false;
  }
  if (isUnavailable(song) || Boolean(row.querySelector(".drag-handle")) !== drawnReorderable) return false;
  fillTrackRow(row, song, index);
  return true;
}

function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function setAttributeValue(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

// Writes a song into a row made from the template (new or drawn before).
function fillTrackRow(row, song, index) {
  const list = drawnList && !drawnList.smart ? drawnList : null;
  const details = detailsFor(song.id) || {};
  const selected = selection.has(song.id);
  const [number, pick, artist, album, year, duration, added, plays, remove, more] = row.children;
  let classes = "track-row";
  if (state.selected && song.id === state.selected.id) classes += " is-current";
  if (selected) classes += " is-selected";
  if (row.className !== classes) row.className = classes;
  row.dataset.track = song.id;
  row.dataset.key = song.id;
  setAttributeValue(row, "aria-setsize", String(shownRows.length));
  setAttributeValue(row, "aria-posinset", String(index + 1));
  setAttributeValue(row, "aria-selected", String(selected));
  setAttributeValue(pick, "aria-label", `Play ${song.title}`);
  const text = pick.lastChild;
  setText(text.firstChild, song.title ?? "");
  setText(text.lastChild, detailLine(song));
  const picture = pick.firstChild === text ? null : pick.firstChild;
  // A note stands in for a song without a picture; only pictures differ.
  if (!picture || picture.querySelector("img") || hasPicture(song)) {
    const next = cover(song, true);
    if (picture) picture.replaceWith(next);
    else pick.prepend(next);
  }
  const removeLabel = list ? `Remove ${song.title} from this playlist` : `Remove ${song.title}`;
  if (remove.title !== removeLabel) setLabel(remove, removeLabel);
  const moreLabel = `More actions for ${song.title}`;
  if (more.title !== moreLabel) setLabel(more, moreLabel);
  const cells = detailCells(details);
  // The number follows the drag handle, when there is one, as a text node.
  const numberText = number.lastChild && number.lastChild.nodeType === Node.TEXT_NODE ? number.lastChild : null;
  if (numberText) setText(numberText, cells.number);
  else if (cells.number) number.append(cells.number);
  setText(artist, song.artist ?? "");
  setText(album, song.album ?? "");
  setText(year, cells.year);
  setText(duration, cells.duration);
  setText(added, cells.added);
  setText(plays, cells.plays);
  rowSongs.set(row, song);
}

function albumCard(album) {
  const card = element("div", "album-card");
  card.setAttribute("role", "listitem");
  const open = element("button", "album-open");
  open.type = "button";
  open.setAttribute("aria-label", `Open ${album.title} by ${album.artist}`);
  const text = element("span", "text");
  text.append(
    element("strong", "", album.title),
    element("small", "", [album.artist, album.year].filter((part) => part).join(" · ")),
  );
  const picture = cover(album.cover);
  // Cards far down the grid are not drawn; those drawn load as they come into view.
  const image = picture.querySelector("img");
  if (image) image.loading = "lazy";
  open.append(picture, text);
  card.append(open, moreButton(`More actions for ${album.title}`));
  cardItems.set(card, { kind: "album", group: album });
  return card;
}

function albumRow(albums) {
  const row = element("div", "album-row");
  row.append(...albums.map(albumCard));
  return row;
}

function artistRow(artist) {
  const row = element("div", "artist-row");
  row.setAttribute("role", "listitem");
  const open = element("button", "artist-open");
  open.type = "button";
  open.setAttribute("aria-label", `Open ${artist.name}`);
  const initial = element("span", "artist-initial", (artist.sortName || artist.name).charAt(0).toUpperCase());
  initial.setAttribute("aria-hidden", "true");
  const text = element("span", "text");
  const count = artist.songs.length;
  text.append(element("strong", "", artist.name), element("small", "", `${count} ${count === 1 ? "song" : "songs"}`));
  open.append(initial, text);
  row.append(open, moreButton(`More actions for ${artist.name}`));
  cardItems.set(row, { kind: "artist", group: artist });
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
  albums: ["No albums", "Songs whose tags name an album show here."],
  "smart:recent": ["Nothing added lately", "Songs you add show here, newest first."],
  "smart:most": ["Nothing played yet", "Songs you play show here, most played first."],
  "smart:never": ["You’ve played every song", "Songs you haven’t played yet show here."],
};

function songList() {
  trackList ??= virtualList(byId("tracks"), trackRow, { reuse: reuseTrackRow });
  return trackList;
}

function albumGrid() {
  // A row of cards is about a cover and two lines of text tall.
  albumList ??= virtualList(byId("albums"), albumRow, { assumedHeight: 250 });
  return albumList;
}

function artistRowsList() {
  artistList ??= virtualList(byId("artists"), artistRow);
  return artistList;
}

// How many album cards fit across the grid; the grid's rows hold that many.
function cardsPerRow() {
  const width = byId("albums").clientWidth || byId("library-view").clientWidth || 800;
  return Math.max(1, Math.floor((width + 16) / (172 + 16)));
}

function chunk(items, size) {
  const rows = [];
  for (let index = 0; index < items.length; index += size) rows.push(items.slice(index, index + size));
  return rows;
}

function renderHeader(kind) {
  const sortable = kind === "songs";
  const sort = sortable ? state.browse.sort : null;
  byId("song-header").classList.toggle("is-fixed", !sortable);
  for (const button of byId("song-header").querySelectorAll("button[data-sort]")) {
    button.tabIndex = sortable ? 0 : -1;
    const active = sort && sort.key === button.dataset.sort;
    button.setAttribute("aria-sort", active ? (sort.reverse ? "descending" : "ascending") : "none");
    button.classList.toggle("is-sorted", Boolean(active));
  }
}

// What the album or artist page was last drawn for; a redraw for the same
// album keeps its cover and cards as they are.
let drawnPage = "";

function renderBrowsePage(kind) {
  const page = byId("browse-page");
  page.hidden = kind !== "album" && kind !== "artist";
  if (page.hidden) {
    drawnPage = "";
    return null;
  }
  const stamp = [kind, state.browse[kind], libraryRevision, detailsRevision].join("\u0001");
  const unchanged = stamp === drawnPage;
  drawnPage = stamp;
  const strip = byId("artist-albums");
  if (kind === "album") {
    const album = openedAlbum();
    page.hidden = !album;
    if (!album) return null;
    byId("browse-back").textContent = "‹ Albums";
    byId("browse-page-title").textContent = album.title;
    const count = album.songs.length;
    byId("browse-page-info").textContent = [album.artist, album.year, `${count} ${count === 1 ? "song" : "songs"}`]
      .filter((part) => part).join(" · ");
    if (!unchanged) byId("browse-page-cover").replaceChildren(cover(album.cover));
    byId("browse-page-cover").hidden = false;
    strip.hidden = true;
    strip.replaceChildren();
    return { kind: "album", group: album };
  }
  const artist = openedArtist();
  page.hidden = !artist;
  if (!artist) return null;
  const albums = groupAlbums(artist.songs.filter((song) => song.album), detailsFor);
  byId("browse-back").textContent = "‹ Artists";
  byId("browse-page-title").textContent = artist.name;
  const count = artist.songs.length;
  byId("browse-page-info").textContent = [
    albums.length ? `${albums.length} ${albums.length === 1 ? "album" : "albums"}` : "",
    `${count} ${count === 1 ? "song" : "songs"}`,
  ].filter((part) => part).join(" · ");
  byId("browse-page-cover").hidden = true;
  strip.hidden = albums.length === 0;
  if (!unchanged) strip.replaceChildren(...albums.map(albumCard));
  return { kind: "artist", group: artist };
}

let pageTarget = null;

export function renderTracks() {
  const list = listInView();
  const searching = isSearching();
  let kind = browsing();
  // An album or artist that is gone (removed, renamed by its tags) gives way
  // to its list.
  if (kind === "album" || kind === "artist") {
    pageTarget = renderBrowsePage(kind);
    // Until the library and its details have been read, a restored album
    // waits for its songs (album keys depend on the album artist).
    if (!pageTarget && state.libraryRead && detailsSettled()) {
      state.browse[kind] = null;
      kind = browsing();
      renderBrowsePage(kind);
    }
  } else {
    pageTarget = null;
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
  shownGroups = table ? [] : visibleGroups(kind);
  // A row's remove label depends on the playlist in view as well as on its
  // song; when that changes every row is built anew.
  const reorder = canReorder();
  const rebuild = drawnList !== list || drawnReorderable !== reorder;
  if (shownRows !== rows) pruneSelection(rows);
  shownRows = rows;
  drawnList = list;
  drawnReorderable = reorder;
  songList().setItems(shownRows, rebuild);
  if (drawnDetails !== detailsRevision) {
    drawnDetails = detailsRevision;
    refreshDetailCells();
  }
  if (kind === "albums") {
    albumsPerRow = cardsPerRow();
    byId("albums").style.setProperty("--cards", String(albumsPerRow));
    albumGrid().setItems(chunk(shownGroups, albumsPerRow), true);
  } else if (albumList) albumGrid().setItems([]);
  if (kind === "artists") artistRowsList().setItems(shownGroups, true);
  else if (artistList) artistRowsList().setItems([]);
  const size = String(rows.length);
  for (const row of byId("tracks").children) row.setAttribute("aria-setsize", size);
  byId("tracks").style.setProperty("--row-digits", String(size.length));
  byId("collection-filter").hidden = !list;
  renderCollectionCover(list);
  const count = table ? rows.length : shownGroups.length;
  const noun = kind === "albums" ? ["album", "albums"] : kind === "artists" ? ["artist", "artists"] : ["song", "songs"];
  byId("track-count").textContent =
    `${count} ${count === 1 ? noun[0] : noun[1]}${searching ? " in your library" : ""}`;
  byId("library-title").textContent = searching ? "Search results" : list ? list.name : "Your library";
  byId("play-list").disabled = rows.length === 0 && shownGroups.length === 0;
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
  const [title, message] = emptyTexts[emptyKind];
  byId("empty-title").textContent = title;
  byId("empty-message").textContent = message;
  // An empty library invites the listener to add music.
  byId("empty-actions").hidden = emptyKind !== "library";
}

// Redraws after the details changed: the cells show them, and a sort or an
// album's order may depend on them.
export function detailsChangedView() {
  detailsRevision += 1;
  renderTracks();
  warmSoon();
}

// The host's reading of details for songs imported before it kept them.
export function renderDetailsFill(fill) {
  const line = byId("details-progress");
  line.hidden = !fill;
  line.textContent = fill ? `Reading song details: ${fill.done.toLocaleString()} of ${fill.total.toLocaleString()}` : "";
}

// Switches between Songs, Albums and Artists; choosing the tab already
// shown goes back from its album or artist to the whole list.
export function chooseTab(tab) {
  if (!["songs", "albums", "artists"].includes(tab)) return;
  if (state.browse.tab === tab) {
    state.browse.album = null;
    state.browse.artist = null;
  }
  state.browse.tab = tab;
  openBrowse();
}

function openBrowse() {
  closeMenu(false);
  if (state.activeList) {
    state.activeList = "";
    byId("playlists").value = "";
  }
  renderTracks();
  window.scrollTo(0, 0);
  const main = document.querySelector("main");
  if (main) main.scrollTop = 0;
  saveBrowsing();
}

export function openAlbum(key) {
  state.browse.tab = "albums";
  state.browse.album = key;
  openBrowse();
}

export function openArtist(key) {
  state.browse.tab = "artists";
  state.browse.artist = key;
  openBrowse();
}

// "Go to album" and "Go to artist" leave a search and the home view.
function goTo(open, key) {
  byId("search").value = "";
  showView("library");
  open(key);
  searchCatalogue();
}

// Header clicks: a new column sorts ascending, the same column again
// reverses, a third click goes back to the natural order.
export function sortBy(key) {
  if (!isSortColumn(key) || browsing() !== "songs") return;
  const sort = state.browse.sort;
  if (!sort || sort.key !== key) state.browse.sort = { key, reverse: false };
  else if (!sort.reverse) state.browse.sort = { key, reverse: true };
  else state.browse.sort = null;
  renderTracks();
  saveBrowsing();
}

// Selection ---------------------------------------------------------------

function pruneSelection(rows) {
  if (selection.size === 0) return;
  const shown = new Set(rows.map((song) => song.id));
  for (const id of [...selection]) if (!shown.has(id)) selection.delete(id);
  if (anchor >= rows.length) anchor = -1;
}

function drawSelection() {
  for (const row of byId("tracks").children) {
    const selected = selection.has(row.dataset.track);
    row.classList.toggle("is-selected", selected);
    row.setAttribute("aria-selected", String(selected));
  }
}

export function selectedSongs() {
  return shownRows.filter((song) => selection.has(song.id));
}

// A click plays a row and leaves the selection empty, marking the row as
// where a selection starts; Ctrl (or Command) + click adds or takes out a
// row (the row clicked before it joins a new selection), Shift + click
// selects the rows from the last clicked one.
export function selectRow(index, { toggle = false, extend = false } = {}) {
  const song = shownRows[index];
  if (!song) return;
  if (extend && anchor >= 0) {
    selection = new Set(rangeIds(shownRows, anchor, index));
  } else if (toggle) {
    if (selection.size === 0 && anchor >= 0 && anchor !== index && shownRows[anchor]) selection.add(shownRows[anchor].id);
    if (selection.has(song.id)) selection.delete(song.id);
    else selection.add(song.id);
    anchor = index;
  } else {
    selection = new Set();
    anchor = index;
  }
  drawSelection();
}

export function selectAll() {
  selection = new Set(shownRows.map((song) => song.id));
  drawSelection();
}

// The songs a row's menu acts on: the selection when the row is part of it,
// otherwise the row alone (and the selection is let go).
function songsForRow(song, index) {
  if (index >= 0 && selection.has(song.id)) return selectedSongs();
  if (index >= 0) selectRow(index);
  return [song];
}

// The song menu ------------------------------------------------------------

// How "New playlist…" asks for a name; the playlist editor (playlists.js,
// which builds on this view) hands it over when it is wired.
let openNewPlaylist = () => {};

export function setNewPlaylistOpener(open) {
  openNewPlaylist = open;
}

function describe(songs) {
  return songs.length === 1 ? `“${songs[0].title}”` : `${songs.length} songs`;
}

function playlistEntries(songs) {
  const entries = [{
    label: "New playlist…",
    run: () => openNewPlaylist(songs),
  }];
  for (const list of state.lists) {
    entries.push({
      label: list.name,
      disabled: songs.every((song) => list.tracks.includes(song.id)),
      run: () => {
        if (addToPlaylist(list.id, songs) > 0) status(`Added to ${list.name}.`);
      },
    });
  }
  return entries;
}

// The actions on songs. `group` is the album or artist they came from, whose
// own page needs no "Go to" entry.
function songMenu(songs, group = null, around = null) {
  const first = songs[0];
  const single = songs.length === 1;
  const entries = [
    // One song of a list plays as a click on its row does, with the list after it.
    { label: "Play", run: () => playSelection(first, single && around ? around : songs) },
    { label: "Play next", run: () => { playNext(songs); status(`${describe(songs)} will play next.`); } },
    { label: "Add to queue", run: () => { addToQueue(songs); status(`Added ${describe(songs)} to the queue.`); } },
    { label: "Add to playlist", items: playlistEntries(songs) },
  ];
  if (!group) {
    const album = single ? albumOfSong(first) : null;
    const artists = new Set(songs.map((song) => artistKey(song.artist)));
    entries.push(
      { label: "Go to album", disabled: !album, run: () => goTo(openAlbum, album.key) },
      { label: "Go to artist", disabled: artists.size !== 1 || artists.has(""), run: () => goTo(openArtist, artistKey(first.artist)) },
      { label: "Show details", disabled: !single, run: () => showSongDetails(first) },
    );
  } else if (group.kind === "album") {
    entries.push({ label: "Go to artist", disabled: !group.group.artist, run: () => goTo(openArtist, artistKey(group.group.artist)) });
  }
  entries.push({ label: "Remove from library", run: () => confirmRemoval(songs) });
  return entries;
}

// The actions on a song of the queue dialog: it plays where it stands in
// the queue, and leaves the queue rather than the library. Going to its
// album or artist closes the dialog.
function queueSongMenu(song) {
  const leaveQueue = (then) => () => {
    const dialog = byId("queue-dialog");
    if (dialog.open) dialog.close();
    then();
  };
  const album = albumOfSong(song);
  const artist = artistKey(song.artist);
  return [
    { label: "Play", run: leaveQueue(() => choose(song, true)) },
    { label: "Play next", run: () => playNext([song]) },
    { label: "Add to playlist", items: playlistEntries([song]) },
    { label: "Go to album", disabled: !album, run: leaveQueue(() => goTo(openAlbum, album.key)) },
    { label: "Go to artist", disabled: artist === "", run: leaveQueue(() => goTo(openArtist, artist)) },
    { label: "Show details", run: () => showSongDetails(song) },
    { label: "Remove from queue", run: () => removeFromQueue([song.id]) },
  ];
}

function groupMenu(target) {
  if (target.kind === "album") return songMenu(albumOrder(target.group.songs, detailsFor), target);
  return songMenu(inAlbumOrder(target.group.songs), target);
}

// What a menu opened on `node` acts on, or null outside songs, albums and artists.
function menuTarget(node) {
  if (!(node instanceof Element)) return null;
  const card = node.closest(".album-card, .artist-row");
  if (card && cardItems.has(card)) return groupMenu(cardItems.get(card));
  if (node.closest("#browse-page .browse-page-head") && pageTarget) return groupMenu(pageTarget);
  const queued = node.closest("#queue-tracks .queue-row[data-key]");
  if (queued) {
    const song = songForID(queued.dataset.key);
    return song ? queueSongMenu(song) : null;
  }
  const row = node.closest(".track-row[data-track]");
  if (!row) return null;
  const song = rowSongs.get(row) || songForID(row.dataset.track);
  if (!song) return null;
  const index = byId("tracks").contains(row) ? songList().indexOf(row) : -1;
  return songMenu(songsForRow(song, index), null, index >= 0 ? shownRows : null);
}

function isTextField(node) {
  if (!(node instanceof Element)) return false;
  if (node instanceof HTMLElement && node.isContentEditable) return true;
  if (node.closest("textarea")) return true;
  const input = node.closest("input");
  return Boolean(input) && ["text", "search", "url", "email", "password", "number", "tel"].includes(input.type);
}

// The web view's own menu (Back, Reload, Inspect…) never shows; text fields
// keep theirs for cut, copy and paste.
function contextMenuRequested(event) {
  if (isTextField(event.target)) return;
  event.preventDefault();
  if (performance.now() - keyMenuAt < 500) return;
  const entries = menuTarget(event.target);
  if (entries) openMenu(entries, { x: event.clientX, y: event.clientY, from: event.target });
}

function openMenuByKey(event) {
  const target = event.target instanceof Element ? event.target : null;
  const entries = target && menuTarget(target);
  if (!entries) return false;
  keyMenuAt = performance.now();
  const anchorNode = target.closest(".track-row, .queue-row, .album-card, .artist-row, .browse-page-head") || target;
  openMenu(entries, { anchor: anchorNode.querySelector("button") || anchorNode, keyboard: true });
  return true;
}

function menuKeyPressed(event) {
  const menuKey = event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
  if (!menuKey || isTextField(event.target)) return;
  if (openMenuByKey(event)) event.preventDefault();
}

function moreClicked(event) {
  const button = event.target.closest && event.target.closest("button.more");
  if (!button) return false;
  const entries = menuTarget(button);
  if (!entries) return false;
  openMenu(entries, { anchor: button, keyboard: event.detail === 0 });
  return true;
}

// Removal ----------------------------------------------------------------

// The songs the remove confirmation is about.
let removingSongs = [];

function confirmRemoval(songs) {
  const list = Array.isArray(songs) ? songs : [songs];
  if (list.length === 0) return;
  removingSongs = list;
  state.removing = list[0];
  const message = list.length > 1
    ? `Orvina will remove its copies of ${list.length} songs. The original audio files stay on your computer; saved online songs leave your playlists.`
    : isOnline(list[0])
      ? "Remove this saved song from your playlists on this computer?"
      : "Orvina will remove its copy. The original audio file stays on your computer.";
  byId("remove-message").textContent = message;
  byId("remove-track").textContent = list.length > 1 ? `Remove ${list.length} songs` : "Remove song";
  openDialog("remove-confirm");
}

function rowClicked(event) {
  if (moreClicked(event)) return;
  const button = event.target.closest("button");
  const row = button && button.closest(".track-row");
  const song = row && rowSongs.get(row);
  if (!song) return;
  if (button.classList.contains("pick")) {
    const index = songList().indexOf(row);
    if (event.shiftKey || event.ctrlKey || event.metaKey) {
      selectRow(index, { toggle: event.ctrlKey || event.metaKey, extend: event.shiftKey });
      return;
    }
    selectRow(index);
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

function groupClicked(event) {
  if (moreClicked(event)) return;
  const button = event.target.closest && event.target.closest("button.album-open, button.artist-open");
  const holder = button && button.closest(".album-card, .artist-row");
  const target = holder && cardItems.get(holder);
  if (!target) return;
  if (target.kind === "album") openAlbum(target.group.key);
  else openArtist(target.group.key);
}

// Moves a song of the playlist in view from one shown place to another.
function moveShownSong(from, to) {
  const list = playlistInView();
  if (!list || from === to || !shownRows[from] || !shownRows[to]) return;
  movePlaylistSong(list.id, shownRows[from].id, shownRows[to].id, to > from);
}

async function removeConfirmed() {
  const songs = removingSongs.length ? removingSongs : state.removing ? [state.removing] : [];
  if (songs.length === 0) return;
  const button = byId("remove-track");
  button.disabled = true;
  try {
    for (const song of songs) await removeSong(song);
    removingSongs = [];
    selection.clear();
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
// the first and last row, drawing the row first when it is not drawn yet;
// with Shift they select the rows passed over.
const rowKeys = {
  ArrowDown: (index) => index + 1,
  ArrowUp: (index) => index - 1,
  PageDown: (index) => index + songList().rowsPerWindow(),
  PageUp: (index) => index - songList().rowsPerWindow(),
  Home: () => 0,
  End: () => shownRows.length - 1,
};

function sameButton(row, button) {
  const kind = ["remove", "more"].find((name) => button.classList.contains(name)) || "pick";
  return row && row.querySelector(`button.${kind}`);
}

function rowKeyPressed(event) {
  if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a") {
    event.preventDefault();
    selectAll();
    return;
  }
  const move = rowKeys[event.key];
  if (!move || event.altKey || event.ctrlKey || event.metaKey) return;
  const button = event.target.closest && event.target.closest("button");
  const index = songList().indexOf(event.target);
  if (!button || index < 0) return;
  event.preventDefault();
  const target = Math.max(0, Math.min(shownRows.length - 1, move(index)));
  // With Shift the selection runs from where it started (the row focused
  // when none had started) to the row reached; without, the row reached is
  // where the next one starts.
  if (event.shiftKey) {
    if (anchor < 0 || !shownRows[anchor]) anchor = index;
    selectRow(target, { extend: true });
  } else {
    anchor = target;
  }
  const row = songList().reveal(target);
  const same = sameButton(row, button);
  if (same) same.focus({ preventScroll: true });
}

// The arrow keys move between artists, and between album cards (left and
// right along a row, up and down across rows), drawing them as they go.
function groupKeyPressed(event) {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const steps = { ArrowDown: 1, ArrowUp: -1, ArrowRight: 1, ArrowLeft: -1 };
  if (!(event.key in steps)) return;
  const button = event.target.closest && event.target.closest("button.album-open, button.artist-open");
  if (!button) return;
  const albums = button.classList.contains("album-open");
  const list = albums ? albumGrid() : artistRowsList();
  const across = albums ? albumsPerRow : 1;
  const vertical = event.key === "ArrowDown" || event.key === "ArrowUp";
  if (!albums && !vertical) return;
  const row = list.indexOf(button);
  if (row < 0) return;
  const column = albums ? [...button.closest(".album-row").children].indexOf(button.closest(".album-card")) : 0;
  const position = row * across + column + steps[event.key] * (vertical ? across : 1);
  if (position < 0 || position >= shownGroups.length) return;
  event.preventDefault();
  const drawn = list.reveal(Math.floor(position / across));
  const holder = albums ? drawn && drawn.children[position % across] : drawn;
  const target = holder && holder.querySelector("button");
  if (target) target.focus({ preventScroll: true });
}

// The album grid holds as many cards across as fit; a new width re-deals them.
function windowResized() {
  if (byId("albums").hidden || cardsPerRow() === albumsPerRow) return;
  renderTracks();
}

export function wireLibrary() {
  byId("tracks").addEventListener("click", rowClicked);
  byId("tracks").addEventListener("keydown", rowKeyPressed);
  byId("albums").addEventListener("click", groupClicked);
  byId("artists").addEventListener("click", groupClicked);
  byId("albums").addEventListener("keydown", groupKeyPressed);
  byId("artists").addEventListener("keydown", groupKeyPressed);
  byId("artist-albums").addEventListener("click", groupClicked);
  byId("browse-more").addEventListener("click", moreClicked);
  byId("queue-tracks").addEventListener("click", moreClicked);
  byId("browse-play").addEventListener("click", () => {
    const songs = visibleTracks();
    if (songs.length) playSelection(songs[0], songs);
  });
  byId("browse-back").addEventListener("click", () => chooseTab(state.browse.tab));
  byId("browse-tabs").addEventListener("click", (event) => {
    const button = event.target.closest && event.target.closest("button[data-tab]");
    if (button) chooseTab(button.dataset.tab);
  });
  byId("song-header").addEventListener("click", (event) => {
    const button = event.target.closest && event.target.closest("button[data-sort]");
    if (button) sortBy(button.dataset.sort);
  });
  document.addEventListener("contextmenu", contextMenuRequested);
  document.addEventListener("keydown", menuKeyPressed);
  window.addEventListener("resize", windowResized);
  window.addEventListener("pagehide", flushBrowsing);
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

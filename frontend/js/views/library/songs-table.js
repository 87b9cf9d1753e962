// The Songs table, which also lists a playlist, an album's or an artist's
// songs and the search results: its sortable header and its rows, drawn
// through a virtual list. Rows are copies of one template, filled in, and
// drawn rows are given other songs in place. An album of several discs has
// a "Disc 1", "Disc 2" heading before each disc's songs: the list then draws
// songs and headings, while everything else (the selection, the keys, the
// menus) counts songs alone, through `songList()`.
import { byId, element, setLabel } from "../../platform/dom.js";
import { isUnavailable } from "../../pure/catalogue-songs.js";
import { formatTime } from "../../pure/time.js";
import { state } from "../../model/state.js";
import { detailsFor } from "../../model/details.js";
import { detailsRevision } from "../../model/browse-cache.js";
import { iconElement } from "../icons.js";
import { cover } from "../cover.js";
import { markAvailability } from "../song-row.js";
import { virtualList } from "../virtual-list.js";
import { formatDate } from "../details-dialog.js";
import { moreButton } from "./more-button.js";
import { shownSongs, setShownSongs } from "./shown.js";
import { isSelected, pruneSelection } from "./selection.js";

// The song each drawn row stands for; the list has one delegated listener.
const rowSongs = new WeakMap();
// What the drawn rows were built for (the playlist in view and the details
// they show): when it changes every row is built anew.
let drawnList = null;
let drawnReorderable = false;
let drawnDetails = 0;
let trackList = null;
// With headings among the songs: the song of each item (-1 for a heading)
// and the item of each song; null without.
let songAtItem = null;
let itemOfSong = null;

export function songOfRow(row) {
  return rowSongs.get(row);
}

function isHeading(item) {
  return item !== null && typeof item === "object" && !("id" in item) && Number.isFinite(item.disc);
}

// The songs before an item: where the row counter starts.
function songsBefore(index) {
  if (!songAtItem) return index;
  for (let at = index; at < songAtItem.length; at += 1) if (songAtItem[at] >= 0) return songAtItem[at];
  return itemOfSong.length;
}

// The table's list as the song rows see it: places are songs' places in
// `shownSongs()`, whatever headings are drawn between them.
const songRows = {
  indexOf(node) {
    const index = trackList.indexOf(node);
    return index < 0 || !songAtItem ? index : songAtItem[index];
  },
  reveal(index) {
    if (!itemOfSong) return trackList.reveal(index);
    return index >= 0 && index < itemOfSong.length ? trackList.reveal(itemOfSong[index]) : null;
  },
  rowsPerWindow() {
    return trackList.rowsPerWindow();
  },
};

export function songList() {
  trackList ??= virtualList(byId("tracks"), trackRow, {
    reuse: reuseTrackRow,
    numberAt: songsBefore,
    measures: (row) => row.classList.contains("track-row"),
  });
  return songRows;
}

// What the virtual list draws: the songs, or `headed`, the songs with
// headings between them.
function listItems(rows, headed) {
  songAtItem = null;
  itemOfSong = null;
  if (!headed) return rows;
  songAtItem = new Int32Array(headed.length);
  itemOfSong = new Int32Array(rows.length);
  let song = 0;
  headed.forEach((item, index) => {
    if (isHeading(item)) {
      songAtItem[index] = -1;
    } else {
      songAtItem[index] = song;
      itemOfSong[song] = index;
      song += 1;
    }
  });
  return headed;
}

// Draws the rows of `rows`, the songs of `list` (the playlist in view, or
// null), with drag handles when `reorder`; `headed`, when given, is the
// songs with disc headings between them (withDiscHeadings).
export function drawSongs(rows, list, reorder, headed = null) {
  // A row's remove label depends on the playlist in view as well as on its
  // song; when that changes every row is built anew.
  const rebuild = drawnList !== list || drawnReorderable !== reorder;
  if (shownSongs() !== rows) pruneSelection(rows);
  setShownSongs(rows);
  drawnList = list;
  drawnReorderable = reorder;
  // The drag handles have a column of their own, in the header too.
  byId("tracks").classList.toggle("is-reorderable", reorder);
  byId("song-header").classList.toggle("is-reorderable", reorder);
  songList();
  trackList.setItems(listItems(rows, headed), rebuild);
  if (drawnDetails !== detailsRevision()) {
    drawnDetails = detailsRevision();
    refreshDetailCells();
  }
}

// The header's columns sort only the Songs table (`kind` "songs").
export function renderHeader(kind) {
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

export function hasPicture(song) {
  return Boolean(song.art || song.cover || (Array.isArray(song.mirrors) && song.mirrors.length));
}

function detailLine(song) {
  return [song.artist, song.album].filter((part) => part).join(" · ");
}

function cell(className, text) {
  return element("span", `cell ${className}`, text === undefined || text === null ? "" : String(text));
}

// The texts of a row's detail cells, by the cell's class suffix.
function detailCells(details) {
  return {
    number: Number.isFinite(details.track) ? String(details.track) : "",
    year: Number.isFinite(details.year) ? String(details.year) : "",
    duration: Number.isFinite(details.duration) ? formatTime(details.duration) : "",
    added: formatDate(details.added),
    plays: Number.isFinite(details.plays) ? String(details.plays) : "",
    genre: typeof details.genre === "string" ? details.genre : "",
    "album-artist": typeof details.albumArtist === "string" ? details.albumArtist : "",
    disc: Number.isFinite(details.disc) ? String(details.disc) : "",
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
  const cells = ["number", "artist", "album", "album-artist", "genre", "disc", "year", "duration", "added", "plays"].map(
    (name) => cell(`cell-${name}`),
  );
  row.append(cells[0], pick, ...cells.slice(1), remove, moreButton(""));
  rowTemplate = row;
  return row;
}

// "Disc 2", between an album's discs.
function headingRow(item) {
  const row = element("div", "disc-heading", `Disc ${item.disc}`);
  row.setAttribute("role", "heading");
  row.setAttribute("aria-level", "3");
  return row;
}

function songPlace(index) {
  return songAtItem ? songAtItem[index] : index;
}

function trackRow(song, itemIndex) {
  if (isHeading(song)) return headingRow(song);
  const index = songPlace(itemIndex);
  const row = trackRowTemplate().cloneNode(true);
  fillTrackRow(row, song, index);
  if (drawnReorderable) {
    const handle = element("span", "drag-handle");
    handle.title = "Drag to move (or Alt+Up, Alt+Down)";
    handle.setAttribute("aria-hidden", "true");
    row.children[1].setAttribute("aria-keyshortcuts", "Alt+ArrowUp Alt+ArrowDown");
    // Last in the row, so that the cells keep their places; the style sheet
    // draws it first.
    row.append(handle);
  }
  markAvailability(row, song, row.children[1]);
  return row;
}

// A drawn row shows another song in place: its elements stay where they are
// and only what differs is written, which costs the page far less than new
// rows. A row that carries more than a song's texts (a drag under way, an
// unavailable song's marks) or the other kind of row is not reused.
function reuseTrackRow(row, song, itemIndex) {
  if (isHeading(song) || !row.classList.contains("track-row")) return false;
  const index = songPlace(itemIndex);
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
  const selected = isSelected(song.id);
  const [number, pick, artist, album, albumArtist, genre, disc, year, duration, added, plays, remove, more] = row.children;
  let classes = "track-row";
  if (state.selected && song.id === state.selected.id) classes += " is-current";
  if (selected) classes += " is-selected";
  if (row.className !== classes) row.className = classes;
  row.dataset.track = song.id;
  row.dataset.key = song.id;
  setAttributeValue(row, "aria-setsize", String(shownSongs().length));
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
  setText(number, cells.number);
  setText(artist, song.artist ?? "");
  setText(album, song.album ?? "");
  setText(albumArtist, cells["album-artist"]);
  setText(genre, cells.genre);
  setText(disc, cells.disc);
  setText(year, cells.year);
  setText(duration, cells.duration);
  setText(added, cells.added);
  setText(plays, cells.plays);
  rowSongs.set(row, song);
}

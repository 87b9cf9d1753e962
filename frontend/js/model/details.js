// Song details beyond the library list (track and disc numbers, year,
// duration, date added, listening statistics …): read from the host a page
// at a time once the library is drawn, then kept up to date by the host's
// "orvina:details" changes. Announces "details" at most a few times a second;
// the views that show or sort by details redraw on it.
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { tableOf } from "../pure/song-table.js";
import { state, changed, songTable } from "./state.js";

const pageSize = 5000;
const announceInterval = 250;

// The details of library songs live in columns by the song's row in the
// library's table (pure/song-table.js); those of ids the library does not
// hold (yet) in a map beside them.
let columns = null;
const others = new Map();
let announceTimer = null;
let fill = null;
// Changes that arrive while the pages are read win over the older pages.
let loading = false;
let settled = false;
const touchedWhileLoading = new Set();

// Whether the first reading of the details has ended (or cannot happen).
export function detailsSettled() {
  return settled;
}

// The stored details of a song by its id (or, for a song of the library's
// table, by the song itself), or undefined while none are known.
export function detailsFor(songOrId) {
  // After a new reading of the library the details move to its table.
  if (columns !== null && columns.table !== songTable()) columnsNow();
  const song = tableOf(songOrId) !== null ? songOrId : state.localTracks.get(songOrId);
  if (song !== undefined && columns !== null && tableOf(song) === columns.table) {
    const detail = columns.get(song.row);
    if (detail !== undefined) return detail;
  }
  return others.get(song !== undefined ? song.id : songOrId);
}

// How far the host's background reading of older songs has come, or null.
export function detailsFill() {
  return fill;
}

function isRecord(value) {
  return Boolean(value) && typeof value === "object" && !Array.isArray(value);
}

// How many times each field of the details has changed, so that what is
// worked out from some fields (the albums from the album artists and the
// numbers, an order from its column) outlives changes of the others: a
// listen changes the statistics alone, and a detail stored as it was
// before changes nothing.
const fieldKeys = ["track", "disc", "year", "duration", "added", "plays", "lastPlayed", "skips", "albumArtist", "genre"];
const revisions = new Map(fieldKeys.map((key) => [key, 0]));
const touched = new Set();

function noteChanges(before, after) {
  for (const key of fieldKeys) {
    const was = before === undefined ? undefined : before[key];
    const now = after === undefined ? undefined : after[key];
    if (was !== now) touched.add(key);
  }
}

// A stamp of the revisions of `fields`, which changes whenever one of them does.
export function detailsRevisionOf(fields) {
  return fields.map((key) => revisions.get(key) ?? 0).join(".");
}

function announce() {
  for (const key of touched) revisions.set(key, (revisions.get(key) ?? 0) + 1);
  touched.clear();
  changed("details");
}

function announceSoon() {
  if (announceTimer !== null) return;
  announceTimer = setTimeout(() => {
    announceTimer = null;
    announce();
  }, announceInterval);
}

// A song's details as the page gives them out: only what the views show or
// sort by, all in one shape. A detail from the host carries more (the codec,
// the bit rate, the tags' totals …) and its own copy of the song's id, which
// a large library would hold 100,000 times over for nothing.
class Detail {
  constructor(item) {
    this.track = numberOf(item.track);
    this.disc = numberOf(item.disc);
    this.year = numberOf(item.year);
    this.duration = numberOf(item.duration);
    this.added = numberOf(item.added);
    this.plays = numberOf(item.plays);
    this.lastPlayed = numberOf(item.lastPlayed);
    this.skips = numberOf(item.skips);
    this.albumArtist = typeof item.albumArtist === "string" ? item.albumArtist : undefined;
    this.genre = typeof item.genre === "string" ? item.genre : undefined;
  }
}

function numberOf(value) {
  return typeof value === "number" ? value : undefined;
}

// The numbers of every library song's details in one typed array each, by
// row, and album artists and genres as numbers into the table's names: a Detail is
// made only when one is asked for. Counts and numbers are whole numbers
// (kept in 32 bits, the smallest for none), times and lengths doubles (NaN
// for none); a detail with any other number is kept whole beside them.
const wholeKeys = ["track", "disc", "year", "plays", "skips"];
const doubleKeys = ["duration", "added", "lastPlayed"];
const noWhole = -2147483648;

function fitsColumns(detail) {
  for (const key of wholeKeys) {
    const value = detail[key];
    if (value !== undefined && (!Number.isInteger(value) || value <= noWhole || value > 2147483647)) return false;
  }
  return true;
}

class DetailColumns {
  constructor(table) {
    this.table = table;
    this.size = 0;
    this.known = new Uint8Array(0);
    this.wholes = wholeKeys.map(() => new Int32Array(0));
    this.doubles = doubleKeys.map(() => new Float64Array(0));
    this.albumArtists = new Int32Array(0);
    this.genres = new Int32Array(0);
  }

  reserve(rows) {
    if (rows <= this.size) return;
    const size = this.size === 0 ? rows : Math.max(rows, this.size * 2);
    const larger = (column, Type, empty) => {
      const array = new Type(size).fill(empty);
      array.set(column);
      return array;
    };
    this.known = larger(this.known, Uint8Array, 0);
    this.wholes = this.wholes.map((column) => larger(column, Int32Array, noWhole));
    this.doubles = this.doubles.map((column) => larger(column, Float64Array, NaN));
    this.albumArtists = larger(this.albumArtists, Int32Array, -1);
    this.genres = larger(this.genres, Int32Array, -1);
    this.size = size;
  }

  // False, with nothing stored, for a detail the columns cannot hold.
  set(row, detail) {
    if (!fitsColumns(detail)) return false;
    this.reserve(row + 1);
    this.known[row] = 1;
    wholeKeys.forEach((key, index) => {
      this.wholes[index][row] = detail[key] === undefined ? noWhole : detail[key];
    });
    doubleKeys.forEach((key, index) => {
      this.doubles[index][row] = detail[key] === undefined ? NaN : detail[key];
    });
    this.albumArtists[row] = detail.albumArtist === undefined ? -1 : this.table.nameNumber(detail.albumArtist);
    this.genres[row] = detail.genre === undefined ? -1 : this.table.nameNumber(detail.genre);
    return true;
  }

  get(row) {
    if (row >= this.size || this.known[row] === 0) return undefined;
    const detail = Object.create(Detail.prototype);
    wholeKeys.forEach((key, index) => {
      const value = this.wholes[index][row];
      detail[key] = value === noWhole ? undefined : value;
    });
    doubleKeys.forEach((key, index) => {
      const value = this.doubles[index][row];
      detail[key] = Number.isNaN(value) ? undefined : value;
    });
    const artist = this.albumArtists[row];
    detail.albumArtist = artist < 0 ? undefined : this.table.names[artist];
    const genre = this.genres[row];
    detail.genre = genre < 0 ? undefined : this.table.names[genre];
    return detail;
  }

  delete(row) {
    if (row >= this.size || this.known[row] === 0) return false;
    this.known[row] = 0;
    return true;
  }
}

// The columns of the library's table now; a new reading of the library
// starts new ones, and the details already known follow the ids.
function columnsNow() {
  const table = songTable();
  if (columns === null || columns.table !== table) {
    const before = columns;
    columns = new DetailColumns(table);
    columns.reserve(table.rows);
    if (before !== null) {
      for (let row = 0; row < before.table.rows; row += 1) {
        const detail = before.get(row);
        if (detail === undefined) continue;
        const id = before.table.idOf(row);
        const song = state.localTracks.get(id);
        if (!(song && tableOf(song) === table && columns.set(song.row, detail))) others.set(id, detail);
      }
    }
  }
  return columns;
}

function store(items, fromPage) {
  if (!Array.isArray(items)) return 0;
  const into = columnsNow();
  let stored = 0;
  for (const item of items) {
    if (!isRecord(item) || typeof item.id !== "string") continue;
    if (fromPage && touchedWhileLoading.has(item.id)) continue;
    if (!fromPage && loading) touchedWhileLoading.add(item.id);
    const detail = new Detail(item);
    noteChanges(detailsFor(item.id), detail);
    const song = state.localTracks.get(item.id);
    if (song && tableOf(song) === into.table && into.set(song.row, detail)) {
      others.delete(item.id);
    } else {
      if (song && tableOf(song) === into.table) into.delete(song.row);
      others.set(item.id, detail);
    }
    stored += 1;
  }
  return stored;
}

function forget(id) {
  noteChanges(detailsFor(id), undefined);
  const song = state.localTracks.get(id);
  let removed = others.delete(id);
  if (song && columns !== null && tableOf(song) === columns.table) removed = columns.delete(song.row) || removed;
  return removed;
}

// Reads every page of details. A failed or refused call stops the reading;
// the views go on without the details they lack.
export async function loadDetails() {
  const desktop = bridge();
  if (!desktop || typeof desktop.SongDetails !== "function") {
    settled = true;
    changed("details");
    return;
  }
  loading = true;
  try {
    for (let offset = 0; ; offset += pageSize) {
      const answer = await desktop.SongDetails(offset, pageSize);
      if (!isRecord(answer) || !Array.isArray(answer.items)) break;
      store(answer.items, true);
      announceSoon();
      const total = typeof answer.total === "number" ? answer.total : 0;
      if (answer.items.length === 0 || offset + answer.items.length >= total) break;
    }
  } catch {
    // Details are optional; the library plays without them.
  } finally {
    loading = false;
    settled = true;
    touchedWhileLoading.clear();
    clearTimeout(announceTimer);
    announceTimer = null;
    announce();
  }
}

// A change from the host ("orvina:details").
export function detailsChanged(payload) {
  if (!isRecord(payload)) return;
  if (Array.isArray(payload.changed) && store(payload.changed, false) > 0) announceSoon();
  if (Array.isArray(payload.removed)) {
    let removed = 0;
    for (const id of payload.removed) if (typeof id === "string" && forget(id)) removed += 1;
    if (removed > 0) announceSoon();
  }
  if (isRecord(payload.fill) && Number.isFinite(payload.fill.done) && Number.isFinite(payload.fill.total)) {
    fill = payload.fill.done >= payload.fill.total ? null : { done: payload.fill.done, total: payload.fill.total };
    changed("details-fill", fill);
  }
  if (typeof payload.notice === "string" && payload.notice !== "") status(payload.notice);
}

// For tests and benchmarks: replace what is known.
export function setDetails(items) {
  columns = null;
  others.clear();
  for (const key of fieldKeys) touched.add(key);
  store(items, false);
  announce();
}

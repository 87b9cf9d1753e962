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

// The stored details of a song by its id, or undefined while none are known.
export function detailsFor(id) {
  const song = state.localTracks.get(id);
  if (song && columns !== null && columns.table === tableOf(song)) {
    const detail = columns.get(song.row);
    if (detail !== undefined) return detail;
  }
  return others.get(id);
}

// How far the host's background reading of older songs has come, or null.
export function detailsFill() {
  return fill;
}

function isRecord(value) {
  return Boolean(value) && typeof value === "object" && !Array.isArray(value);
}

function announceSoon() {
  if (announceTimer !== null) return;
  announceTimer = setTimeout(() => {
    announceTimer = null;
    changed("details");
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
  }
}

function numberOf(value) {
  return typeof value === "number" ? value : undefined;
}

// The numbers of every library song's details in one typed array each, by
// row (NaN where one is unknown), and album artists as numbers into the
// table's names: a Detail is made only when one is asked for.
const numberKeys = ["track", "disc", "year", "duration", "added", "plays", "lastPlayed", "skips"];

class DetailColumns {
  constructor(table) {
    this.table = table;
    this.size = 0;
    this.known = new Uint8Array(0);
    this.numbers = numberKeys.map(() => new Float64Array(0));
    this.albumArtists = new Int32Array(0);
  }

  reserve(rows) {
    if (rows <= this.size) return;
    const size = Math.max(rows, this.size * 2, 1024);
    const known = new Uint8Array(size);
    known.set(this.known);
    this.known = known;
    this.numbers = this.numbers.map((column) => {
      const larger = new Float64Array(size).fill(NaN);
      larger.set(column);
      return larger;
    });
    const artists = new Int32Array(size).fill(-1);
    artists.set(this.albumArtists);
    this.albumArtists = artists;
    this.size = size;
  }

  set(row, detail) {
    this.reserve(row + 1);
    this.known[row] = 1;
    for (let index = 0; index < numberKeys.length; index += 1) {
      const value = detail[numberKeys[index]];
      this.numbers[index][row] = value === undefined ? NaN : value;
    }
    this.albumArtists[row] = detail.albumArtist === undefined ? -1 : this.table.nameNumber(detail.albumArtist);
  }

  get(row) {
    if (row >= this.size || this.known[row] === 0) return undefined;
    const detail = Object.create(Detail.prototype);
    for (let index = 0; index < numberKeys.length; index += 1) {
      const value = this.numbers[index][row];
      detail[numberKeys[index]] = Number.isNaN(value) ? undefined : value;
    }
    const artist = this.albumArtists[row];
    detail.albumArtist = artist < 0 ? undefined : this.table.names[artist];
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
        const song = state.localTracks.get(before.table.ids[row]);
        if (song && tableOf(song) === table) columns.set(song.row, detail);
        else others.set(before.table.ids[row], detail);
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
    const song = state.localTracks.get(item.id);
    if (song && tableOf(song) === into.table) {
      into.set(song.row, detail);
      others.delete(item.id);
    } else {
      others.set(item.id, detail);
    }
    stored += 1;
  }
  return stored;
}

function forget(id) {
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
    changed("details");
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
  store(items, false);
  changed("details");
}

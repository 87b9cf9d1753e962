// Song details beyond the library list (track and disc numbers, year,
// duration, date added, listening statistics …): read from the host a page
// at a time once the library is drawn, then kept up to date by the host's
// "orvina:details" changes. Announces "details" at most a few times a second;
// the views that show or sort by details redraw on it.
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { state, changed } from "./state.js";

const pageSize = 5000;
const announceInterval = 250;

const details = new Map();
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

export function detailsFor(id) {
  return details.get(id);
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

// A song's details as the page keeps them: only what the views show or sort
// by, all in one shape. A detail from the host carries more (the codec, the
// bit rate, the tags' totals …) and its own copy of the song's id, which a
// large library would hold 20,000 times over for nothing.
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
    this.albumArtist = typeof item.albumArtist === "string" ? shared(item.albumArtist) : undefined;
    this.genre = typeof item.genre === "string" ? shared(item.genre) : undefined;
  }
}

function numberOf(value) {
  return typeof value === "number" ? value : undefined;
}

// An album artist's name comes with each of its songs: one copy of each
// name is kept (and the table let go when it grows large).
const names = new Map();
const namesLimit = 50000;

function shared(text) {
  const known = names.get(text);
  if (known !== undefined) return known;
  if (names.size >= namesLimit) names.clear();
  names.set(text, text);
  return text;
}

function store(items, fromPage) {
  if (!Array.isArray(items)) return 0;
  let stored = 0;
  for (const item of items) {
    if (!isRecord(item) || typeof item.id !== "string") continue;
    if (fromPage && touchedWhileLoading.has(item.id)) continue;
    if (!fromPage && loading) touchedWhileLoading.add(item.id);
    // The library's own id text, when it holds the song, keys the map.
    const song = state.localTracks.get(item.id);
    details.set(song ? song.id : item.id, new Detail(item));
    stored += 1;
  }
  return stored;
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
    for (const id of payload.removed) if (typeof id === "string" && details.delete(id)) removed += 1;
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
  details.clear();
  names.clear();
  store(items, false);
  changed("details");
}

// The page's three local-storage records and their reading rules. Each record
// is JSON text rewritten whole. Reading never fails: an absent, unreadable or
// false-like record reads as an empty record, and each field is tested where
// it is used, by the rules below.
import { state } from "./state.js";
import { status } from "../platform/status.js";

export const preferencesKey = "orvina.desktop.preferences.v1";
export const homeKey = "orvina.desktop.home.v1";
export const playheadKey = "orvina.desktop.playhead.v1";

export const defaultVolume = 0.85;

// The record held in a stored text.
export function parseRecord(text) {
  if (text === null || text === undefined) return {};
  try {
    return JSON.parse(text) || {};
  } catch {
    return {};
  }
}

function storage() {
  return globalThis.localStorage;
}

export function readPreferences(storageKey = preferencesKey) {
  try {
    return parseRecord(storage().getItem(storageKey));
  } catch {
    return {};
  }
}

function isRecord(value) {
  return Boolean(value) && typeof value === "object";
}

// A finite number is clamped into 0 to 1; anything else (a text included)
// gives the default.
export function readVolume(value) {
  if (typeof value !== "number" || !Number.isFinite(value)) return defaultVolume;
  return Math.min(1, Math.max(0, value));
}

// Shuffle and repeat: any true-like value counts.
export function readFlag(value) {
  return Boolean(value);
}

// Autoplay is on unless it was explicitly turned off.
export function readAutoplay(value) {
  return value !== false;
}

// Song notifications are off unless they were explicitly turned on.
export function readNotifications(value) {
  return value === true;
}

export function readFloating(value) {
  return { enabled: true, edge: "top", ...(isRecord(value) ? value : {}) };
}

// Keeps the playlists that have a text id, a text name and a track array;
// the track ids themselves are not examined.
export function readLists(value) {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (list) => isRecord(list) && typeof list.id === "string" && typeof list.name === "string" && Array.isArray(list.tracks),
  );
}

const browseTabs = ["songs", "albums", "artists"];

// The library view's browsing as saved, each field checked on its own: the
// playlist in view ("" for all songs), an unknown tab reads as "songs", keys that are not text as none, a sort
// whose column `isColumn` does not know as none.
export function readBrowse(value, isColumn = () => true) {
  const given = isRecord(value) ? value : {};
  const text = (field) => (typeof field === "string" && field !== "" ? field : null);
  const sort = isRecord(given.sort) && typeof given.sort.key === "string" && isColumn(given.sort.key)
    ? { key: given.sort.key, reverse: given.sort.reverse === true }
    : null;
  return {
    view: given.view === "library" ? "library" : "home",
    list: text(given.list) ?? "",
    tab: browseTabs.includes(given.tab) ? given.tab : "songs",
    album: text(given.album),
    artist: text(given.artist),
    sort,
  };
}

// The position worth saving: a pending seek wins over the element's time.
export function currentPosition(audio) {
  if (state.pendingSeek) return state.pendingSeek;
  const time = audio ? audio.currentTime : NaN;
  return Number.isFinite(time) ? time : 0;
}

function savedSong(song) {
  const { artistId, handle, genre, permalink, duration, preview } = song;
  return {
    id: song.id, title: song.title, artist: song.artist, album: song.album, cover: song.cover, mirrors: song.mirrors,
    artistId, handle, genre, permalink, duration, preview,
  };
}

// The whole preferences record from the current state, fields in their
// written order; undefined fields drop out of the JSON text.
export function preferencesRecord(audio) {
  return {
    appearance: state.appearance,
    floating: state.floating,
    lists: state.lists,
    selected: state.selected ? state.selected.id : undefined,
    queue: state.queue,
    originalOrder: state.originalOrder,
    catalogue: [...state.onlineTracks.values()].map(savedSong),
    position: currentPosition(audio),
    volume: audio ? audio.volume : undefined,
    shuffle: state.shuffle,
    repeat: state.repeat,
    autoplay: state.autoplay,
    radioSeeds: state.continuationSeeds,
    notifications: state.notifications,
    browse: { view: state.currentView, list: state.activeList || undefined, ...state.browse },
    libraryLayout: state.libraryLayout,
  };
}

function audioElement() {
  return typeof document === "undefined" ? null : document.getElementById("audio");
}

export function savePreferences() {
  try {
    storage().setItem(preferencesKey, JSON.stringify(preferencesRecord(audioElement())));
  } catch {
    status("Orvina could not save preferences on this computer.", "error");
  }
}

// Writes the playhead record. A failed write is ignored: playback goes on.
export function savePosition(position) {
  if (!state.selected) return;
  const value = position === undefined ? currentPosition(audioElement()) : position;
  state.lastStoredTime = Math.floor(value);
  try {
    storage().setItem(playheadKey, JSON.stringify({ id: state.selected.id, position: value }));
  } catch {
    // The next second of playback tries again.
  }
}

// The page's whole player state, in one shared object so that every module
// reads and changes the same values. The lookups below are the only places
// that decide which song an id stands for. The model announces what changed
// by topic; the views and outlets that app.js subscribes redraw from the state,
// so no model module needs to know who shows it.
import { SongIndex, SongTable, tableOf } from "../pure/song-table.js";

export const state = {
  tracks: [], // local songs (the library's table, pure/song-table.js), in library order
  libraryRead: false, // the library has been read at least once
  localTracks: new Map(), // id → local song, always an index of `tracks` (a SongIndex once the library is read)
  onlineTracks: new Map(), // id → online song that the queue or a playlist refers to
  lists: [], // playlists in creation order
  activeList: "", // playlist shown in the library view; "" is all songs
  selected: null, // the song loaded into the audio element
  queue: [], // play order, shuffled or not
  originalOrder: [], // the same ids in unshuffled order
  continuationSeeds: [], // at most 3 seeds of the similar-songs continuation
  continuationRequest: null, // the similar-songs request for the queue's current tail
  shuffle: false,
  repeat: false, // the queue wraps at its end (also while the song alone repeats)
  repeatOne: false, // the song's own end plays it again
  stopped: false, // Stop was pressed: the song waits at its start
  autoplay: true,
  pendingSeek: 0, // position to apply once the new source's metadata has loaded
  lastStoredTime: -1, // whole second last written to the playhead record
  playbackFailed: false,
  sourceDeferred: false, // the selected online song is not loaded until Play
  streamFailures: [], // ids of the songs that failed in a row since one last played
  homeSongs: [],
  homeLoading: false,
  homeFailed: false, // the last refresh failed with nothing to show
  homeStatus: "", // the home view's line about the live refresh
  currentView: "home",
  startView: "home", // the view that was open when the page last closed
  // The library view's browsing: "songs", "albums" or "artists", the album
  // or artist opened there (their keys), and the Songs table's sort (a column
  // and its direction, or null for library order).
  browse: { tab: "songs", album: null, artist: null, sort: null },
  catalogueRevision: 0,
  catalogueTimer: null,
  playlistSeed: null, // songs that the playlist being named starts with
  renamingList: "", // id of the playlist the editor renames; "" when it creates one
  deletingList: "", // id of the playlist awaiting the delete confirmation
  removing: null,
  importProgress: null, // the running import's counts and file, or null
  importCalls: 0, // Import or ImportFolders calls waiting for their answer
  importFailures: [], // {path, reason} of the files the last import could not take
  importSkips: [], // {path, reason} of the files it passed over (not audio, no decoder)
  importNotes: [], // {path, reason} of what it left out of songs it added (a cover too large)
  importPlaylists: [], // {name, songs, missing} of the playlists the running import made
  musicFolders: { folders: [], removeDeleted: false, suggested: "" }, // Settings → "Music folders"
  floating: { enabled: true, edge: "top" },
  playbackSettings: null, // gapless, normalisation, crossfade and equalizer (model/playback-settings.js)
  // The library's compact rows (undefined: not chosen) and the optional
  // columns shown (views/settings-library.js reads and applies them).
  libraryLayout: { compact: undefined, columns: {} },
  notifications: false, // a desktop notification when another song starts
  appearance: null,
  savedLegacy: "",
};

const listeners = new Map();

// Subscribes to a topic. Listeners run in the order they subscribed.
export function onChange(topic, listener) {
  if (!listeners.has(topic)) listeners.set(topic, []);
  listeners.get(topic).push(listener);
}

// Tells the topic's listeners that its part of the state has changed; the
// detail, when given, is passed on to them.
export function changed(topic, detail) {
  for (const listener of listeners.get(topic) ?? []) listener(detail);
}

export function songForID(id) {
  return state.localTracks.get(id) || state.onlineTracks.get(id) || null;
}

// The songs the library views show: the library, then the online songs that
// some playlist holds, each once, in order of first appearance. The answer
// is shared, not a copy per call (the filter asks on every keystroke): it
// stays the same array until the library or those online songs change, so
// callers must leave it as it is.
let kept = null;
let libraryEdits = 0;

// Called when the library's list has been changed in place.
export function libraryEdited() {
  libraryEdits += 1;
}

export function librarySongs() {
  const online = [];
  const seen = new Set();
  for (const list of state.lists) {
    for (const id of list.tracks) {
      if (seen.has(id)) continue;
      const song = state.onlineTracks.get(id);
      if (!song) continue;
      seen.add(id);
      online.push(song);
    }
  }
  if (kept && kept.tracks === state.tracks && kept.edits === libraryEdits && kept.length === state.tracks.length &&
      kept.online.length === online.length && kept.online.every((song, index) => song === online[index])) {
    return kept.songs;
  }
  const songs = state.tracks.concat(online);
  kept = { tracks: state.tracks, edits: libraryEdits, length: state.tracks.length, online, songs };
  return songs;
}

// Forgets the online songs that neither the queue nor a playlist refers to
// any more.
export function discardUnusedStreams() {
  const used = new Set(state.queue);
  for (const list of state.lists) for (const id of list.tracks) used.add(id);
  for (const id of [...state.onlineTracks.keys()]) {
    if (!used.has(id)) state.onlineTracks.delete(id);
  }
}

// The library's songs in columns (pure/song-table.js); each read of the
// whole library starts a new table, and the library's changes add to it.
let table = new SongTable();

export function songTable() {
  return table;
}

// Rebuilds the library from a read: the records become songs of a new
// table (entries that are not records with an id are left out), and the
// index is made anew. The list is the page's own, which library changes
// then update in place.
export function setLibrary(tracks) {
  beginLibrary();
  for (const track of tracks) {
    if (typeof track !== "object" || track === null || typeof track.id !== "string") continue;
    if (state.localTracks.has(track.id)) continue;
    const song = table.add(track);
    state.tracks.push(song);
    state.localTracks.set(song.id, song);
  }
  libraryEdited();
}

// A read of the whole library that arrives a piece at a time: begun with
// an empty list, then each piece added as it comes (an id met again keeps
// its first place).
export function beginLibrary(expected = 0) {
  state.libraryRead = true;
  table = new SongTable();
  state.tracks = [];
  state.localTracks = new SongIndex(table);
  if (expected > 0) {
    table.reserve(Math.min(expected, 1 << 24));
    state.localTracks.reserve(Math.min(expected, 1 << 24));
  }
  libraryEdited();
}

export function addLibraryPiece(piece) {
  const added = table.addPiece(piece);
  let kept = 0;
  const index = state.localTracks;
  for (const song of added) {
    if (index.hasSongLike(song.row)) {
      table.remove(song.row);
      continue;
    }
    state.tracks.push(song);
    index.add(song);
    kept += 1;
  }
  if (kept > 0) libraryEdited();
  return kept;
}

// The song object a library change keeps for `track`: a song of the table,
// in the row of the song it changes (`known`) when there is one.
export function songFromChange(track, known) {
  if (known && tableOf(known) === table) return table.replace(known.row, track);
  return table.add(track);
}

// The first `count` songs of librarySongs(), without copying the whole
// library: the home view shows five of them on every redraw.
export function firstLibrarySongs(count) {
  if (state.tracks.length >= count) return state.tracks.slice(0, count);
  return librarySongs().slice(0, count);
}

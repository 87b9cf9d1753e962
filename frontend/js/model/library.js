// The music library and the playlists: the native library calls (read,
// remove), the library changes the host sends, and the playlist changes,
// each ending in the topics that the views redraw from ("library" for the
// song lists, "lists" for the playlist selector, "playback" when the player
// lost its song, "removing" for the song a removal waits to be confirmed for).
import { bridge, subscribe } from "../platform/bridge.js";
import { afterNextFrame } from "../platform/dom.js";
import { services } from "../platform/services.js";
import { inBackground } from "../platform/background.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { readDelta, applyDelta } from "../pure/library-delta.js";
import { searchField, prepareTokens } from "../pure/matcher.js";
import { smartListSongs } from "../pure/smart-lists.js";
import {
  state, discardUnusedStreams, setLibrary, beginLibrary, addLibraryPiece, songFromChange, libraryEdited, changed,
  songForID,
} from "./state.js";
import { savePreferences } from "./storage.js";
import { detailsFor } from "./details.js";
import { emptyPlayer } from "./playback.js";

// A running import can send a change for every file; the views redraw at
// most this often, and at once after a quiet spell.
const redrawInterval = 100;
// The search texts are prepared in the background (background.js), a run
// of songs at a time. The first run waits until the list has reached the
// screen: runs with no gap before that held back the first drawing of a
// 100,000-song list by about 0.3 s.
const songsPerRun = 256;

// Library reads in flight, and the changes that arrived meanwhile: a read
// may have been answered before or after such a change was made, so the
// changes are applied (idempotently) once the answer is in.
let reading = 0;
let heldChanges = [];
let redrawTimer = null;
let lastRedraw = -Infinity;
let unprepared = [];
let preparedUpTo = 0;
let numberedUpTo = 0;
// Whether the preparation is waiting for its first run or running.
let preparing = false;
// Counts the changes received, so that an import can tell whether any came.
let changesReceived = 0;

export function desktopOrFail() {
  const desktop = bridge();
  if (!desktop) throw new Error("the desktop bridge is missing");
  return desktop;
}

// The filter folds each song's texts once, when the song arrives, a turn at
// a time so that the list is drawn first; a keystroke that comes earlier
// prepares what it needs itself. Once every waiting song's texts are
// folded, the tokens of their titles are numbered, again a turn at a time:
// a keystroke works without them, only slower. A new library read replaces
// what was still waiting.
function prepareSearchSoon(songs, replace = false) {
  if (replace) {
    unprepared = [];
    preparedUpTo = 0;
    numberedUpTo = 0;
  }
  for (const song of songs) unprepared.push(song);
  if (!preparing && numberedUpTo < unprepared.length) {
    preparing = true;
    setTimeout(() => afterNextFrame(() => inBackground(prepareRun)), 0);
  }
}

// Folds, or once every song is folded numbers, one run of songs; gives
// whether more are waiting.
function prepareRun() {
  if (preparedUpTo < unprepared.length) {
    const last = Math.min(unprepared.length, preparedUpTo + songsPerRun);
    for (; preparedUpTo < last; preparedUpTo += 1) searchField(unprepared[preparedUpTo]);
  } else {
    const last = Math.min(unprepared.length, numberedUpTo + songsPerRun);
    for (; numberedUpTo < last; numberedUpTo += 1) prepareTokens(unprepared[numberedUpTo]);
  }
  if (numberedUpTo < unprepared.length) return true;
  preparing = false;
  unprepared = [];
  preparedUpTo = 0;
  numberedUpTo = 0;
  return false;
}

function now() {
  return typeof performance === "object" ? performance.now() : Date.now();
}

function redrawLibrary() {
  clearTimeout(redrawTimer);
  redrawTimer = null;
  lastRedraw = now();
  changed("library");
}

// Redraws after a library change: at once after a quiet spell, otherwise
// once the interval since the last redraw has passed.
function libraryRedrawSoon() {
  if (redrawTimer !== null) return;
  redrawTimer = setTimeout(redrawLibrary, Math.max(0, lastRedraw + redrawInterval - now()));
}

// Draws a change still waiting for its redraw now, so that an import's notice
// never shows before its songs.
export function flushLibraryRedraw() {
  if (redrawTimer !== null) redrawLibrary();
}

export function libraryChangesReceived() {
  return changesReceived;
}

function applyChange(delta) {
  if (!applyDelta(state.tracks, state.localTracks, delta, songFromChange)) return false;
  libraryEdited();
  prepareSearchSoon(delta.added);
  return true;
}

// A library change from the host ("orvina:library"), or the page's own.
export function libraryChanged(payload) {
  const delta = readDelta(payload);
  if (!delta) return;
  changesReceived += 1;
  if (reading > 0) {
    heldChanges.push(delta);
    return;
  }
  if (applyChange(delta)) libraryRedrawSoon();
}

// The library request that the document's first script (library-request.js)
// made as the page began to load, with the changes it holds; undefined when
// there is none (no bridge, or a page without that script).
function startRequest() {
  return typeof window === "undefined" ? undefined : window.orvinaLibraryRequest;
}

// Listens to the host's library changes ("orvina:library"): the changes the
// start's request held come first, in the order sent, then every later one.
// Gives false when the page has no event facility.
export function followLibraryChanges() {
  const request = startRequest();
  if (!request) return subscribe("orvina:library", libraryChanged);
  request.forward = libraryChanged;
  for (const payload of request.changes.splice(0)) libraryChanged(payload);
  return true;
}

// The host's library in pieces (library_answer.h) on the page's own origin,
// at the path the document names; without one (a page served without the
// host) the whole list is asked of Library() instead. A failed fetch fails
// the read.
function askForPieces() {
  const path = services().libraryPieces;
  if (!path || typeof fetch !== "function") return null;
  return fetch(path, { cache: "no-store" }).then((response) => {
    if (!response.ok || !response.body) throw new Error("the library could not be read");
    return response;
  });
}

// How long the reading of the answer holds the page at a time: the engine
// may hand over a large library's answer in one block, and a slice's end
// lets the page draw (the first rows among it) and answer input.
const readSliceMs = 12;

// Lets a frame be drawn before the reading goes on (or a moment pass where
// no frame comes: a hidden window).
function nextFrame() {
  return new Promise((resolve) => afterNextFrame(() => setTimeout(resolve, 0), 50));
}

// Lets the page's other work (input, a due redraw) run before the reading
// goes on: a message to itself, which no engine holds back as it may a
// chain of timers.
let taskChannel = null;
const taskWaiters = [];
function nextTask() {
  if (typeof MessageChannel !== "function") return new Promise((resolve) => setTimeout(resolve, 0));
  if (!taskChannel) {
    taskChannel = new MessageChannel();
    taskChannel.port1.onmessage = () => taskWaiters.shift()?.();
  }
  return new Promise((resolve) => {
    taskWaiters.push(resolve);
    taskChannel.port2.postMessage(null);
  });
}

// Reads the answer's lines as they arrive, each handed to `take` parsed;
// the text is let go line by line. `take` returns true when what it took
// should reach the screen before the next line (the first piece); the
// reading also lets other work run after every slice of its own.
async function readLines(response, take) {
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let pending = "";
  let sliceBegan = now();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pending += decoder.decode(value, { stream: true });
    let start = 0;
    for (let end = pending.indexOf("\n"); end >= 0; end = pending.indexOf("\n", start)) {
      const line = start === end ? null : pending.slice(start, end);
      start = end + 1;
      if (line === null) continue;
      if (take(JSON.parse(line))) {
        await nextFrame();
        sliceBegan = now();
      } else if (now() - sliceBegan >= readSliceMs) {
        await nextTask();
        sliceBegan = now();
      }
    }
    pending = pending.slice(start);
  }
  pending += decoder.decode();
  if (pending.trim() !== "") take(JSON.parse(pending));
}

// How often the list is drawn again while a large library still arrives.
const pieceRedrawInterval = 500;

function mark(name) {
  if (typeof performance === "object" && typeof performance.mark === "function") performance.mark(name);
}

// Reads the library in pieces: the first rows are drawn from the first
// piece, the list again every half second while more arrive.
async function readPieces(response) {
  let drawnAt = -Infinity;
  let first = true;
  let begun = false;
  await readLines(response, (piece) => {
    if (piece && typeof piece.songs === "number" && !Array.isArray(piece.ids)) {
      beginLibrary(piece.songs);
      begun = true;
      return;
    }
    if (!begun) beginLibrary();
    begun = true;
    addLibraryPiece(piece);
    if (first || now() - drawnAt >= pieceRedrawInterval) {
      redrawLibrary();
      drawnAt = now();
      if (first) {
        afterNextFrame(() => mark("orvina:library-first-rows"));
        first = false;
        return true;
      }
    }
    return false;
  });
  if (!begun) beginLibrary();
}

// Reads the whole library: at start-up through the request the document
// made as it began, later (after an import that sent no changes) anew. A
// rejected call or a missing bridge fails the caller; changes that arrived
// meanwhile are applied either way.
export async function refresh() {
  const desktop = desktopOrFail();
  const request = startRequest();
  const pieces = request && request.pieces ? request.pieces : null;
  const answer = request && request.answer ? request.answer : null;
  if (request) {
    request.pieces = null;
    request.answer = null;
  }
  reading += 1;
  try {
    const response = pieces ? await pieces : answer ? null : await askForPieces();
    if (pieces && !response) throw new Error("the library could not be read");
    if (response) {
      await readPieces(response);
    } else {
      const whole = await (answer ?? desktop.Library());
      setLibrary(Array.isArray(whole) ? whole : []);
    }
    prepareSearchSoon(state.tracks, true);
  } finally {
    reading -= 1;
    if (reading === 0) {
      const held = heldChanges;
      heldChanges = [];
      for (const delta of held) applyChange(delta);
    }
    redrawLibrary();
  }
}

// The song the remove confirmation asks about (the first, when it asks
// about several).
export function setRemoving(song) {
  state.removing = song;
  changed("removing");
}

// Removes a song everywhere: a local song from the library folder (and the
// player and the queue), any song from every playlist. The library list
// loses the song through the same change the host sends.
export async function removeSong(song) {
  const local = !isOnline(song);
  if (local) {
    await desktopOrFail().Remove(song.id);
    if (state.selected && state.selected.id === song.id) emptyPlayer();
  }
  for (const list of state.lists) list.tracks = list.tracks.filter((id) => id !== song.id);
  if (local) {
    state.queue = state.queue.filter((id) => id !== song.id);
    state.originalOrder = state.originalOrder.filter((id) => id !== song.id);
    libraryChanged({ added: [], removed: [song.id] });
  }
  discardUnusedStreams();
  redrawLibrary();
  changed("playback");
  savePreferences();
}

// Three unsigned 32-bit values from the cryptographic source, in base 36.
export function playlistId() {
  const values = crypto.getRandomValues(new Uint32Array(3));
  return [...values].map((value) => value.toString(36)).join("-");
}

// Playlists. The context menu's "Add to playlist" and "New playlist…" act
// on several songs at once; a song is in a playlist at most once, so songs it
// holds already are passed over. Every change is saved at once.
export const playlistNameLimit = 80;

// A playlist name as stored: trimmed, at most 80 UTF-16 code units; "" when
// nothing is left.
export function playlistName(text) {
  return typeof text === "string" ? text.trim().slice(0, playlistNameLimit).trim() : "";
}

export function playlistById(listId) {
  return state.lists.find((list) => list.id === listId) || null;
}

// The songs of a playlist or smart list in its order; ids that no longer
// resolve are left out.
export function playlistSongs(list) {
  if (list.smart) return smartListSongs(list.id, state.tracks, detailsFor);
  return list.tracks.map(songForID).filter((song) => song);
}

function songsOf(songs) {
  return (Array.isArray(songs) ? songs : [songs]).filter((song) => song && typeof song.id === "string");
}

// Appends the songs the playlist lacks; gives how many were added.
function appendSongs(list, songs) {
  let added = 0;
  for (const song of songsOf(songs)) {
    if (list.tracks.includes(song.id)) continue;
    if (isOnline(song)) state.onlineTracks.set(song.id, song);
    list.tracks.push(song.id);
    added += 1;
  }
  return added;
}

// A new playlist holding the songs (none is fine), shown at once; null when
// the name is blank.
export function createPlaylist(name, songs = []) {
  const trimmed = playlistName(name);
  if (!trimmed) return null;
  const list = { id: playlistId(), name: trimmed, tracks: [] };
  appendSongs(list, songs);
  state.lists.push(list);
  state.activeList = list.id;
  savePreferences();
  changed("lists");
  changed("library");
  return list;
}

// Adds the songs that the playlist lacks; gives how many were added (0 also
// when there is no such playlist).
export function addToPlaylist(listId, songs) {
  const list = playlistById(listId);
  if (!list) return 0;
  const added = appendSongs(list, songs);
  if (added === 0) return 0;
  savePreferences();
  changed("library");
  return added;
}

export function removeFromPlaylist(listId, ids) {
  const list = playlistById(listId);
  if (!list) return;
  const gone = new Set(ids);
  list.tracks = list.tracks.filter((id) => !gone.has(id));
  discardUnusedStreams();
  savePreferences();
  changed("library");
}

// Gives whether the name was taken (a blank one is not).
export function renamePlaylist(listId, name) {
  const list = playlistById(listId);
  const trimmed = playlistName(name);
  if (!list || !trimmed) return false;
  list.name = trimmed;
  savePreferences();
  changed("lists");
  changed("library");
  return true;
}

// Deletes the playlist; its songs stay in the library. The view shows all
// songs when it was the one in view.
export function deletePlaylist(listId) {
  const index = state.lists.findIndex((list) => list.id === listId);
  if (index < 0) return false;
  state.lists.splice(index, 1);
  if (state.activeList === listId) state.activeList = "";
  discardUnusedStreams();
  savePreferences();
  changed("lists");
  changed("library");
  return true;
}

// Moves the song at one place of the playlist to another, by song id so that
// ids that no longer resolve (kept, but not shown) stay where they are.
export function movePlaylistSong(listId, songId, beforeOrAfterId, after) {
  const list = playlistById(listId);
  if (!list || songId === beforeOrAfterId) return;
  const tracks = list.tracks.filter((id) => id !== songId);
  if (tracks.length === list.tracks.length) return;
  const anchor = tracks.indexOf(beforeOrAfterId);
  if (anchor < 0) return;
  tracks.splice(after ? anchor + 1 : anchor, 0, songId);
  list.tracks = tracks;
  savePreferences();
  changed("library");
}

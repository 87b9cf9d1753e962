// The music library and the playlists: the native library calls (read,
// import, remove) and the playlist changes, each ending in the topics that
// the views redraw from ("library" for the song lists, "lists" for the
// playlist selector, "playback" when the player lost its song).
import { bridge } from "../platform/bridge.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { state, discardUnusedStreams, setLibrary, changed } from "./state.js";
import { savePreferences } from "./storage.js";
import { emptyPlayer } from "./playback.js";

function desktopOrFail() {
  const desktop = bridge();
  if (!desktop) throw new Error("the desktop bridge is missing");
  return desktop;
}

// Re-reads the library. A rejected call or a missing bridge fails the caller.
export async function refresh() {
  const answer = await desktopOrFail().Library();
  setLibrary(Array.isArray(answer) ? answer : []);
  changed("library");
}

// Lets the listener pick files to import, then re-reads the library; gives
// the native counts.
export async function importMusic() {
  const result = await desktopOrFail().Import();
  await refresh();
  return result;
}

// Lets the listener pick folders to import with everything in them, then
// re-reads the library; gives the native counts.
export async function importFolders() {
  const result = await desktopOrFail().ImportFolders();
  await refresh();
  return result;
}

// Removes a song everywhere: a local song from the library folder (and the
// player and the queue), any song from every playlist.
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
  }
  discardUnusedStreams();
  await refresh();
  changed("playback");
  savePreferences();
}

// Three unsigned 32-bit values from the cryptographic source, in base 36.
export function playlistId() {
  const values = crypto.getRandomValues(new Uint32Array(3));
  return [...values].map((value) => value.toString(36)).join("-");
}

// A new playlist, shown at once, holding the seed song when there is one.
export function createPlaylist(name, seed) {
  const list = { id: playlistId(), name, tracks: [] };
  if (seed) {
    list.tracks.push(seed.id);
    if (isOnline(seed)) state.onlineTracks.set(seed.id, seed);
  }
  state.lists.push(list);
  state.activeList = list.id;
  savePreferences();
  changed("lists");
  changed("library");
  return list;
}

// Adds a song to a playlist that lacks it; gives false when it was there.
export function addToPlaylist(list, song) {
  if (list.tracks.includes(song.id)) return false;
  if (isOnline(song)) state.onlineTracks.set(song.id, song);
  list.tracks.push(song.id);
  savePreferences();
  changed("library");
  return true;
}

export function removeFromPlaylist(list, song) {
  list.tracks = list.tracks.filter((id) => id !== song.id);
  discardUnusedStreams();
  savePreferences();
  changed("library");
}

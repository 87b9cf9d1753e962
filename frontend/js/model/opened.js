// Files opened with Orvina and playlist files imported. The host imports what
// it was handed (`orvina FILE…`, a second launch, the desktop's media
// controls) and gives the songs by id in order: those handed over before the
// page listened answer OpenRequests, later ones come as "orvina:open"; they
// play in that order, each once. A playlist file an import met arrives as
// "orvina:playlist" with its name and songs, and becomes a playlist of the
// listener's (the same record as any other), told with the import's notice.
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { state, changed, songForID } from "./state.js";
import { savePreferences } from "./storage.js";
import { playlistId, playlistName } from "./library.js";
import { playSelection } from "./playback.js";

function isRecord(value) {
  return Boolean(value) && typeof value === "object" && !Array.isArray(value);
}

function idsOf(value) {
  return Array.isArray(value) ? value.filter((id) => typeof id === "string") : [];
}

// Plays the opened songs in their order; gives how many play.
export function playOpened(payload) {
  if (!isRecord(payload)) return 0;
  const seen = new Set();
  const songs = [];
  for (const id of idsOf(payload.ids)) {
    const song = songForID(id);
    if (!song || seen.has(id)) continue;
    seen.add(id);
    songs.push(song);
  }
  const missing = Number.isSafeInteger(payload.missing) && payload.missing > 0 ? payload.missing : 0;
  if (songs.length) playSelection(songs[0], songs);
  if (missing) status(`Not found: ${missing} ${missing === 1 ? "file" : "files"}`, songs.length ? "notice" : "error");
  return songs.length;
}

// Asks for the files this run was started with, then plays them.
export async function playStartFiles() {
  const desktop = bridge();
  if (!desktop || typeof desktop.OpenRequests !== "function") return 0;
  return playOpened(await desktop.OpenRequests());
}

// A playlist an import made of a playlist file: added to the listener's
// playlists under its own name (or the file's), its songs in order, each once.
export function playlistImported(payload) {
  if (!isRecord(payload)) return null;
  const name = playlistName(typeof payload.name === "string" ? payload.name : "") || "Imported playlist";
  const list = { id: playlistId(), name, tracks: [...new Set(idsOf(payload.ids))] };
  state.lists.push(list);
  const count = (value) => (Number.isSafeInteger(value) && value > 0 ? value : 0);
  state.importPlaylists.push({ name, songs: list.tracks.length, missing: count(payload.missing) });
  savePreferences();
  changed("lists");
  changed("library");
  return list;
}

// A playlist written to a file the listener chooses: "m3u8" or "xspf".
// Gives the host's answer ({path, songs, skipped} or {cancelled}).
export async function exportPlaylist(list, format) {
  const desktop = bridge();
  if (!desktop) throw new Error("the desktop bridge is missing");
  return desktop.ExportPlaylist(list.name, list.tracks, format);
}

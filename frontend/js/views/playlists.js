// Playlist editing: the editor that names a new playlist or renames one, the
// picker of the deck's "Add song to playlist", the confirmation before a
// playlist is deleted, and its export to a playlist file. `openNewPlaylist(songs)` is also how the song context
// menu's "New playlist…" (library/song-menu.js) starts a playlist with the
// chosen songs.
import { byId, element } from "../platform/dom.js";
import { status } from "../platform/status.js";
import { state } from "../model/state.js";
import {
  addToPlaylist, createPlaylist, deletePlaylist, playlistById, renamePlaylist,
} from "../model/library.js";
import { exportPlaylist } from "../model/opened.js";
import { openMenu } from "./context-menu.js";
import { openDialog } from "./dialogs.js";
import { playlistInView } from "./library/in-view.js";

function showEditor(mode, name) {
  byId("playlist-title").textContent = mode === "rename" ? "Rename playlist" : "New playlist";
  byId("playlist-submit").textContent = mode === "rename" ? "Rename playlist" : "Create playlist";
  byId("playlist-name").value = name;
  openDialog("playlist-editor");
  byId("playlist-name").select();
}

// Asks for a name, then makes a playlist holding the songs (none is fine).
export function openNewPlaylist(songs = []) {
  state.playlistSeed = Array.isArray(songs) && songs.length ? songs : null;
  state.renamingList = "";
  showEditor("create", "");
}

export function openRename(listId) {
  const list = playlistById(listId);
  if (!list) return;
  state.playlistSeed = null;
  state.renamingList = list.id;
  showEditor("rename", list.name);
}

export function openDelete(listId) {
  const list = playlistById(listId);
  if (!list) return;
  state.deletingList = list.id;
  byId("playlist-delete-message").textContent =
    `“${list.name}” will be deleted. Its songs stay in your library.`;
  openDialog("playlist-delete-confirm");
}

function editorSubmitted(event) {
  event.preventDefault();
  const name = byId("playlist-name").value.trim();
  if (!name) return;
  const renaming = state.renamingList;
  const seed = state.playlistSeed;
  // The new playlist is shown unfiltered, so the filter is emptied before it is drawn.
  if (!renaming) byId("playlist-filter").value = "";
  byId("playlist-name").value = "";
  byId("playlist-editor").close();
  state.playlistSeed = null;
  state.renamingList = "";
  if (renaming) {
    renamePlaylist(renaming, name);
    return;
  }
  const list = createPlaylist(name, seed ?? []);
  if (list && seed) status(`Added to ${list.name}.`);
}

function deleteConfirmed() {
  const list = playlistById(state.deletingList);
  state.deletingList = "";
  byId("playlist-delete-confirm").close();
  if (!list) return;
  deletePlaylist(list.id);
  status(`Deleted ${list.name}.`);
}

// "Add song to playlist" for the current song.
export function playlistPicker() {
  const song = state.selected;
  if (!song) return;
  const picker = byId("playlist-picker");
  const create = element("button", "primary", "New playlist");
  create.type = "button";
  create.addEventListener("click", () => {
    picker.close();
    openNewPlaylist([song]);
  });
  const choices = state.lists.map((list) => {
    const choice = element("button", "quiet", list.name);
    choice.type = "button";
    choice.disabled = list.tracks.includes(song.id);
    choice.addEventListener("click", () => {
      if (!addToPlaylist(list.id, [song])) return;
      picker.close();
      status(`Added to ${list.name}.`);
    });
    return choice;
  });
  byId("playlist-options").replaceChildren(create, ...choices);
  openDialog("playlist-picker");
}

// "Export…": the playlist written as M3U8 or XSPF where the listener chooses.
async function exportAs(list, format) {
  try {
    const answer = await exportPlaylist(list, format);
    if (!answer || answer.cancelled) return;
    const songs = `${answer.songs} ${answer.songs === 1 ? "song" : "songs"}`;
    const left = answer.skipped ? ` · Left out: ${answer.skipped} online ${answer.skipped === 1 ? "song" : "songs"}` : "";
    status(`Exported ${list.name}: ${songs}${left}`);
  } catch {
    status(`Orvina could not export ${list.name}.`, "error");
  }
}

function openExportMenu(event) {
  const list = playlistInView();
  if (!list) return;
  openMenu([
    { label: "M3U8 playlist…", run: () => exportAs(list, "m3u8") },
    { label: "XSPF playlist…", run: () => exportAs(list, "xspf") },
  ], { anchor: event.currentTarget, keyboard: event.detail === 0 });
}

export function wirePlaylists() {
  byId("export-playlist").addEventListener("click", openExportMenu);
  byId("new-playlist").addEventListener("click", () => openNewPlaylist([]));
  byId("playlist-form").addEventListener("submit", editorSubmitted);
  byId("save-to-playlist").addEventListener("click", playlistPicker);
  byId("rename-playlist").addEventListener("click", () => {
    const list = playlistInView();
    if (list) openRename(list.id);
  });
  byId("delete-playlist").addEventListener("click", () => {
    const list = playlistInView();
    if (list) openDelete(list.id);
  });
  byId("delete-playlist-confirmed").addEventListener("click", deleteConfirmed);
}

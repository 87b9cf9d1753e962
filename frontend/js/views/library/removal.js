// Removing songs from the library: the confirmation that says what goes
// (Orvina's copies; a saved online song only leaves the playlists) and the
// removal once it is confirmed.
import { byId } from "../../platform/dom.js";
import { status } from "../../platform/status.js";
import { isOnline } from "../../pure/catalogue-songs.js";
import { state } from "../../model/state.js";
import { removeSong, setRemoving } from "../../model/library.js";
import { openDialog } from "../dialogs.js";
import { clearSelection } from "./selection.js";

// The songs the remove confirmation is about.
let removingSongs = [];

export function confirmRemoval(songs) {
  const list = Array.isArray(songs) ? songs : [songs];
  if (list.length === 0) return;
  removingSongs = list;
  setRemoving(list[0]);
  const message = list.length > 1
    ? `Orvina will remove its copies of ${list.length} songs. The original audio files stay on your computer; saved online songs leave your playlists.`
    : isOnline(list[0])
      ? "Remove this saved song from your playlists on this computer?"
      : "Orvina will remove its copy. The original audio file stays on your computer.";
  byId("remove-message").textContent = message;
  byId("remove-track").textContent = list.length > 1 ? `Remove ${list.length} songs` : "Remove song";
  // The title counts what goes, as the button does.
  byId("remove-title").textContent = list.length > 1 ? `Remove ${list.length} songs?` : "Remove song?";
  openDialog("remove-confirm");
}

export async function removeConfirmed() {
  const songs = removingSongs.length ? removingSongs : state.removing ? [state.removing] : [];
  if (songs.length === 0) return;
  const button = byId("remove-track");
  button.disabled = true;
  try {
    for (const song of songs) await removeSong(song);
    removingSongs = [];
    clearSelection();
    byId("remove-confirm").close();
  } catch {
    status("Orvina could not remove this song.", "error");
  } finally {
    button.disabled = false;
  }
}

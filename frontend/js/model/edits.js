// The listener's edits of song details and the re-reading of tags: the
// native calls EditSongs and RereadTags. An edit is the library's own data:
// the host lays it over what the file says and tells the page through the
// usual library and details changes, which redraw the views. EditSongs
// answers what Undo needs: for each group of songs that held the same edits
// before, those edits (null where the file decided).
import { desktopOrFail } from "./library.js";
import { state, changed } from "./state.js";

// The fields a listener can edit, in the form's order.
export const editFields = ["title", "artist", "album", "albumArtist", "genre", "track", "disc", "year"];

function idsOf(songs) {
  return songs.map((song) => song.id);
}

// Sets the given fields (a text each; null drops an edit) of every song.
// Gives {changed, undo}; a refused call fails the caller.
export async function editSongs(songs, fields) {
  const answer = await desktopOrFail().EditSongs(idsOf(songs), fields);
  const undo = Array.isArray(answer && answer.undo)
    ? answer.undo.filter((entry) => entry && Array.isArray(entry.ids) && entry.fields && typeof entry.fields === "object")
    : [];
  return { changed: Number.isSafeInteger(answer && answer.changed) ? answer.changed : 0, undo };
}

// Puts back what an edit replaced, group by group.
export async function undoEdits(undo) {
  const desktop = desktopOrFail();
  for (const entry of undo) await desktop.EditSongs(entry.ids, entry.fields);
}

// Drops every edit of the songs: their details are the files' again.
export function dropEdits(songs) {
  return editSongs(songs, Object.fromEntries(editFields.map((field) => [field, null])));
}

// Reads the songs' tags again (every song when none are given), as an
// import runs: its progress comes as "orvina:import" reports with "task"
// "reread". Gives {read, changed, failed, cancelled}.
export async function rereadTags(songs = []) {
  state.importCalls += 1;
  changed("import", { phase: "calling" });
  try {
    return await desktopOrFail().RereadTags(idsOf(songs));
  } finally {
    state.importCalls -= 1;
    changed("import", { phase: "answered" });
  }
}

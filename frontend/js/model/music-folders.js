// The music folders Orvina keeps in sync with the library (Settings →
// "Music folders"): the host keeps the choice and watches the folders; the
// page shows them, adds and removes them, and says when songs went because
// their files were deleted. The host's "orvina:folders" events carry the
// folders' state ({"folders": …}) or a removal ({"removed": n}).
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { state, changed } from "./state.js";

const states = new Set(["waiting", "watching", "rescan", "missing"]);

// The host's revision of what was last read: an answer that left the host
// before an event already read is older than what the page shows.
let revision = -1;

function read(answer) {
  if (!answer || typeof answer !== "object") return;
  if (Number.isSafeInteger(answer.revision)) {
    if (answer.revision < revision) return;
    revision = answer.revision;
  }
  const folders = Array.isArray(answer.folders)
    ? answer.folders
      .filter((folder) => folder && typeof folder.path === "string")
      .map((folder) => ({ path: folder.path, state: states.has(folder.state) ? folder.state : "waiting" }))
    : state.musicFolders.folders;
  state.musicFolders = {
    folders,
    removeDeleted: typeof answer.removeDeleted === "boolean" ? answer.removeDeleted : state.musicFolders.removeDeleted,
    suggested: typeof answer.suggested === "string" ? answer.suggested : state.musicFolders.suggested,
  };
  changed("music-folders");
}

function desktop() {
  const shell = bridge();
  if (!shell || typeof shell.MusicFolders !== "function") throw new Error("the desktop bridge is missing");
  return shell;
}

export async function loadMusicFolders() {
  read(await desktop().MusicFolders());
}

// `path` "" asks the listener in the folder chooser.
export async function addMusicFolder(path = "") {
  read(await desktop().AddMusicFolder(path));
}

export async function removeMusicFolder(path) {
  read(await desktop().RemoveMusicFolder(path));
}

export async function setRemoveDeleted(remove) {
  read(await desktop().SetRemoveDeletedSongs(remove));
}

// Looks at every folder now; gives the import's counts.
export function rescanMusicFolders() {
  return desktop().RescanMusicFolders();
}

// A change from the host ("orvina:folders").
export function musicFoldersChanged(payload) {
  if (!payload || typeof payload !== "object") return;
  if (Array.isArray(payload.folders)) read(payload);
  const removed = Number.isSafeInteger(payload.removed) && payload.removed > 0 ? payload.removed : 0;
  if (removed) status(`Removed ${removed} ${removed === 1 ? "song" : "songs"} whose file was deleted`);
}

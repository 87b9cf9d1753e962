// Importing, as the listener sees it: "Add music" and "Add folder" (in the
// library's actions and in its empty-state invitation), the progress bar with
// its Cancel button while an import runs, the outcome in the status line and,
// when files failed or were skipped, or a song went without its cover, a
// "Details" button that lists them with their reasons.
import { byId, element } from "../platform/dom.js";
import { status } from "../platform/status.js";
import { state } from "../model/state.js";
import { cancelImport, importWith } from "../model/import.js";
import { openDialog } from "./dialogs.js";

const importButtons = [
  "add-music", "add-folder", "empty-add-music", "empty-add-folder", "home-add-music", "home-add-folder",
];
// Made when an import first shows its progress: making a number format
// costs tens of milliseconds, which at load would hold back the library's
// first drawing.
let numbers = null;

// The status text of the last finished import; its "Details" button shows
// while the status line still says it.
let toldOutcome = "";

// "not audio (.txt, .cue, .m3u)": a group of skipped files and the kinds
// among them ("…" when there were more kinds than the host named).
function skipGroupText(group) {
  if (!group.kinds.length) return group.group;
  return `${group.group} (${group.kinds.join(", ")})`;
}

// The notices of an import, each only when its count is above 0:
// "Added 70 songs · Skipped 3: not audio (.txt, .cue, .m3u)".
export function importNotices(result) {
  const count = (value) => (typeof value === "number" && value > 0 ? value : 0);
  const added = count(result && result.added);
  const duplicate = count(result && result.duplicate);
  const failed = count(result && result.failed);
  const skipped = count(result && result.skipped);
  const notices = [];
  if (added) notices.push(`Added ${added} ${added === 1 ? "song" : "songs"}`);
  if (duplicate) notices.push(`Already in library: ${duplicate}`);
  if (skipped) {
    const groups = Array.isArray(result.skipGroups) ? result.skipGroups.map(skipGroupText) : [];
    notices.push(groups.length ? `Skipped ${skipped}: ${groups.join("; ")}` : `Skipped ${skipped}`);
  }
  if (failed) notices.push(`Could not import: ${failed}`);
  return notices;
}

// "Importing 1,240 of 2,000…", or "Importing…" before any file is found;
// "Reading tags 12 of 300…" while tags are read again.
export function progressText(progress) {
  const doing = progress.task === "reread" ? "Reading tags" : "Importing";
  if (progress.seen === 0) return `${doing}…`;
  numbers ??= new Intl.NumberFormat("en");
  return `${doing} ${numbers.format(progress.done)} of ${numbers.format(progress.seen)}…`;
}

// "Playlist “Evening”: 12 songs, 2 not found".
export function playlistNotice(playlist) {
  const songs = `${playlist.songs} ${playlist.songs === 1 ? "song" : "songs"}`;
  return `Playlist “${playlist.name}”: ${songs}${playlist.missing ? `, ${playlist.missing} not found` : ""}`;
}

// The notices of a finished re-read of tags.
export function rereadNotices(result) {
  const read = Math.max(0, result.done - result.failed);
  const notices = [`Read the tags of ${read} ${read === 1 ? "song" : "songs"}`];
  notices.push(result.changed ? `Changed: ${result.changed}` : "Nothing changed");
  if (result.failed) notices.push(`Could not read: ${result.failed}`);
  return notices;
}

// An outcome with failed files is an error, which keeps its Details button
// until dismissed; skipped files and left-out covers have the button too.
function tell(text, failed, withDetails = failed) {
  status(text, failed ? "error" : "notice");
  toldOutcome = withDetails ? text : "";
  byId("import-details").hidden = !withDetails;
}

function renderProgress(progress) {
  byId("import-progress").hidden = !progress;
  if (!progress) return;
  byId("import-text").textContent = progressText(progress);
  byId("import-current").textContent = progress.current;
  const bar = byId("import-bar");
  // Until the first file is found the bar only says that work is going on.
  if (progress.seen === 0) {
    bar.removeAttribute("value");
  } else {
    bar.max = progress.seen;
    bar.value = Math.min(progress.done, progress.seen);
  }
  const cancel = byId("cancel-import");
  cancel.disabled = progress.cancelling;
  cancel.textContent = progress.cancelling ? "Cancelling…" : "Cancel";
}

// Draws the import's state after each report; `detail` says what happened.
export function renderImport(detail) {
  const busy = Boolean(state.importProgress) || state.importCalls > 0;
  for (const id of importButtons) {
    const button = byId(id);
    if (button) button.disabled = busy;
  }
  renderProgress(state.importProgress);
  const phase = detail && detail.phase;
  if (phase === "started") {
    byId("import-details").hidden = true;
    toldOutcome = "";
  } else if (phase === "finished" && detail.result.task === "reread") {
    const notices = rereadNotices(detail.result);
    if (detail.result.cancelled) notices.unshift("Stopped");
    tell(notices.join(" · "), false);
  } else if (phase === "finished") {
    const notices = importNotices(detail.result);
    for (const playlist of state.importPlaylists) notices.push(playlistNotice(playlist));
    state.importPlaylists = [];
    if (detail.result.cancelled) notices.unshift("Import cancelled");
    // A finished import that met no audio file says so: the listener chose
    // something, and silence would read as nothing having happened.
    if (!notices.length || notices.every((notice) => notice.startsWith("Skipped"))) notices.unshift("No audio files found");
    const listed = state.importSkips.length > 0 || state.importNotes.length > 0;
    tell(notices.join(" · "), state.importFailures.length > 0, state.importFailures.length > 0 || listed);
  } else if (phase === "refused") {
    tell(detail.message || "Orvina could not start the import.", false);
  }
}

function fileName(path) {
  const parts = path.split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : path;
}

function showFailures() {
  const entries = [...state.importFailures, ...state.importSkips, ...state.importNotes];
  const items = entries.map((failure) => {
    const item = element("li");
    item.append(
      element("strong", "", fileName(failure.path)),
      element("span", "reason", failure.reason || "unknown reason"),
      element("small", "", failure.path),
    );
    return item;
  });
  byId("import-failure-list").replaceChildren(...items);
  openDialog("import-failures");
}

async function addFrom(method, failure) {
  try {
    const { result, reported } = await importWith(method);
    // A host that reported the import has told its outcome already.
    if (reported) return;
    const notices = importNotices(result);
    if (notices.length) tell(notices.join(" · "), false);
  } catch {
    status(failure, "error");
  }
}

// What "Add music" and "Add folder" do, wherever they stand (the library's
// actions, its empty state, the home view's invitation).
export const addMusic = () => addFrom("Import", "Orvina could not add the selected files.");
export const addFolder = () => addFrom("ImportFolders", "Orvina could not add the selected folders.");

export function wireImport() {
  byId("add-music").addEventListener("click", addMusic);
  byId("empty-add-music").addEventListener("click", addMusic);
  byId("add-folder").addEventListener("click", addFolder);
  byId("empty-add-folder").addEventListener("click", addFolder);
  byId("cancel-import").addEventListener("click", () => {
    cancelImport().catch(() => status("Orvina could not cancel the import.", "error"));
  });
  byId("import-details").addEventListener("click", showFailures);
  // Once the status line says something else, the details no longer belong to it.
  new MutationObserver(() => {
    if (byId("status").textContent !== toldOutcome) byId("import-details").hidden = true;
  }).observe(byId("status"), { childList: true, characterData: true, subtree: true });
}

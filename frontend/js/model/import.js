// Importing: the two native calls that pick files or folders and import them,
// the call that cancels a running import, and the host's progress reports
// ("orvina:import"). Every import, however it was started (a dialog, a
// folder, a drop on the window), reports "started", then "progress" now and
// then, then "finished"; "refused" says why nothing was started. The model
// keeps the running import's counts in `state.importProgress` and the last
// import's failures in `state.importFailures` (with the files it skipped, in
// `state.importSkips`, and what it left out of songs it added, in
// `state.importNotes`), and announces each report under the topic "import"
// with what the views need to tell the listener.
import { state, changed } from "./state.js";
import { desktopOrFail, flushLibraryRedraw, libraryChangesReceived, refresh } from "./library.js";

// A finished import lists at most this many failures; the count says the rest.
const failureLimit = 1000;
const textLimit = 4096;

// Whether the host has reported an import since the current call began, so
// that the call's answer and the "finished" report are not both told.
let reportedDuringCall = false;

function count(value) {
  return Number.isSafeInteger(value) && value > 0 ? value : 0;
}

function text(value) {
  return typeof value === "string" ? value.slice(0, textLimit) : "";
}

function readCounts(payload) {
  return {
    seen: count(payload.seen),
    done: count(payload.done),
    added: count(payload.added),
    duplicate: count(payload.duplicate),
    failed: count(payload.failed),
    skipped: count(payload.skipped),
    current: text(payload.current),
    // "reread" when songs' tags are read again rather than files imported.
    task: payload.task === "reread" ? "reread" : "import",
    changed: count(payload.changed),
  };
}

// The finished report's groups of skipped files: { group, count, kinds }.
function readSkipGroups(value) {
  if (!Array.isArray(value)) return [];
  return value
    .filter((entry) => typeof entry === "object" && entry !== null && typeof entry.group === "string")
    .slice(0, 20)
    .map((entry) => ({
      group: text(entry.group),
      count: count(entry.count),
      kinds: Array.isArray(entry.kinds) ? entry.kinds.filter((kind) => typeof kind === "string").slice(0, 10).map(text) : [],
    }));
}

// Entries of a finished report's list with a path and one text field.
function readEntries(value, field) {
  if (!Array.isArray(value)) return [];
  return value
    .filter((entry) => typeof entry === "object" && entry !== null && typeof entry.path === "string")
    .slice(0, failureLimit)
    .map((entry) => ({ path: text(entry.path), reason: text(entry[field]) }));
}

function readFailures(value) {
  return readEntries(value, "reason");
}

// A progress report from the host. Unknown phases and malformed reports are
// ignored.
export function importReported(payload) {
  if (typeof payload !== "object" || payload === null) return;
  const phase = payload.phase;
  if (phase === "started" || phase === "progress") {
    if (phase === "started") {
      state.importFailures = [];
      state.importSkips = [];
      state.importNotes = [];
      state.importPlaylists = [];
      if (state.importCalls > 0) reportedDuringCall = true;
    }
    const cancelling = phase === "progress" && Boolean(state.importProgress && state.importProgress.cancelling);
    state.importProgress = { ...readCounts(payload), cancelling };
    changed("import", { phase });
  } else if (phase === "finished") {
    flushLibraryRedraw();
    state.importProgress = null;
    state.importFailures = readFailures(payload.failures);
    state.importSkips = readEntries(payload.skips, "reason");
    state.importNotes = readEntries(payload.notes, "note");
    const result = { ...readCounts(payload), skipGroups: readSkipGroups(payload.skipGroups), cancelled: payload.cancelled === true };
    changed("import", { phase, result });
  } else if (phase === "refused") {
    changed("import", { phase, message: text(payload.message) });
  }
}

// Calls Import (files) or ImportFolders (folders) and gives the answer's
// counts and whether the host reported the import as it ran (then its
// "finished" report tells the outcome). The new songs arrive as library
// changes; only when songs were added and not one change came (a host that
// does not send them) is the library read again. A rejected call or a
// missing bridge fails the caller.
export async function importWith(method) {
  const desktop = desktopOrFail();
  state.importCalls += 1;
  reportedDuringCall = false;
  const changesBefore = libraryChangesReceived();
  changed("import", { phase: "calling" });
  try {
    const result = await desktop[method]();
    const added = result && Number.isSafeInteger(result.added) ? result.added : 0;
    if (added > 0 && libraryChangesReceived() === changesBefore) await refresh();
    else flushLibraryRedraw();
    return { result, reported: reportedDuringCall };
  } finally {
    state.importCalls -= 1;
    changed("import", { phase: "answered" });
  }
}

// Asks the host to stop the running import after its current file; what was
// imported stays. A rejected call fails the caller and the import goes on.
export async function cancelImport() {
  const progress = state.importProgress;
  if (!progress || progress.cancelling) return;
  const desktop = desktopOrFail();
  progress.cancelling = true;
  changed("import", { phase: "cancelling" });
  try {
    await desktop.CancelImport();
  } catch (error) {
    if (state.importProgress === progress) progress.cancelling = false;
    changed("import", { phase: "progress" });
    throw error;
  }
}

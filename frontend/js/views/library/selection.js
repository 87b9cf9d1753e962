// The selected songs of the table (ids) and the row a selection starts from:
// a click plays a row and leaves the selection empty, marking the row as
// where a selection starts; Ctrl (or Command) + click adds or takes out a
// row (the row clicked before it joins a new selection), Shift + click, or
// Shift with the keys, selects the rows from there.
import { byId } from "../../platform/dom.js";
import { rangeIds } from "../../pure/browse.js";
import { shownSongs } from "./shown.js";

let selection = new Set();
let anchor = -1;

export function isSelected(id) {
  return selection.has(id);
}

export function clearSelection() {
  selection.clear();
}

// Lets go of the songs that are no longer shown.
export function pruneSelection(rows) {
  if (selection.size === 0) return;
  const shown = new Set(rows.map((song) => song.id));
  for (const id of [...selection]) if (!shown.has(id)) selection.delete(id);
  if (anchor >= rows.length) anchor = -1;
}

function drawSelection() {
  for (const row of byId("tracks").children) {
    const selected = selection.has(row.dataset.track);
    row.classList.toggle("is-selected", selected);
    row.setAttribute("aria-selected", String(selected));
  }
}

export function selectedSongs() {
  return shownSongs().filter((song) => selection.has(song.id));
}

export function selectRow(index, { toggle = false, extend = false } = {}) {
  const rows = shownSongs();
  const song = rows[index];
  if (!song) return;
  if (extend && anchor >= 0) {
    selection = new Set(rangeIds(rows, anchor, index));
  } else if (toggle) {
    if (selection.size === 0 && anchor >= 0 && anchor !== index && rows[anchor]) selection.add(rows[anchor].id);
    if (selection.has(song.id)) selection.delete(song.id);
    else selection.add(song.id);
    anchor = index;
  } else {
    selection = new Set();
    anchor = index;
  }
  drawSelection();
}

export function selectAll() {
  selection = new Set(shownSongs().map((song) => song.id));
  drawSelection();
}

// A key with Shift: the selection runs from where it started (the row
// focused, `from`, when none had started) to the row reached.
export function extendSelection(from, to) {
  if (anchor < 0 || !shownSongs()[anchor]) anchor = from;
  selectRow(to, { extend: true });
}

// A key without Shift: the row reached is where the next selection starts.
export function moveAnchor(index) {
  anchor = index;
}

// The songs a row's menu acts on: the selection when the row is part of it,
// otherwise the row alone (and the selection is let go).
export function songsForRow(song, index) {
  if (index >= 0 && selection.has(song.id)) return selectedSongs();
  if (index >= 0) selectRow(index);
  return [song];
}

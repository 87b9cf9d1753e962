// Moving through the library view's lists with the keys. In the table the
// arrow keys move between rows (to the same button of the next or previous
// row), Page Up and Page Down by a window of rows, Home and End to the first
// and last row, drawing the row first when it is not drawn yet; with Shift
// they select the rows passed over, and Ctrl+A selects all. The arrow keys
// also move between artists, and between album cards (left and right along
// a row, up and down across rows).
import { shownSongs, shownGroups } from "./shown.js";
import { selectAll, extendSelection, moveAnchor } from "./selection.js";
import { songList } from "./songs-table.js";
import { albumGrid, cardsAcross } from "./albums-grid.js";
import { artistRowsList } from "./artists-list.js";

const rowKeys = {
  ArrowDown: (index) => index + 1,
  ArrowUp: (index) => index - 1,
  PageDown: (index) => index + songList().rowsPerWindow(),
  PageUp: (index) => index - songList().rowsPerWindow(),
  Home: () => 0,
  End: () => shownSongs().length - 1,
};

function sameButton(row, button) {
  const kind = ["remove", "more"].find((name) => button.classList.contains(name)) || "pick";
  return row && row.querySelector(`button.${kind}`);
}

export function rowKeyPressed(event) {
  if ((event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === "a") {
    event.preventDefault();
    selectAll();
    return;
  }
  const move = rowKeys[event.key];
  if (!move || event.altKey || event.ctrlKey || event.metaKey) return;
  const button = event.target.closest && event.target.closest("button");
  const index = songList().indexOf(event.target);
  if (!button || index < 0) return;
  event.preventDefault();
  const target = Math.max(0, Math.min(shownSongs().length - 1, move(index)));
  if (event.shiftKey) extendSelection(index, target);
  else moveAnchor(target);
  const row = songList().reveal(target);
  const same = sameButton(row, button);
  if (same) same.focus({ preventScroll: true });
}

export function groupKeyPressed(event) {
  if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
  const steps = { ArrowDown: 1, ArrowUp: -1, ArrowRight: 1, ArrowLeft: -1 };
  if (!(event.key in steps)) return;
  const button = event.target.closest && event.target.closest("button.album-open, button.artist-open");
  if (!button) return;
  const albums = button.classList.contains("album-open");
  const list = albums ? albumGrid() : artistRowsList();
  const across = albums ? cardsAcross() : 1;
  const vertical = event.key === "ArrowDown" || event.key === "ArrowUp";
  if (!albums && !vertical) return;
  const row = list.indexOf(button);
  if (row < 0) return;
  const column = albums ? [...button.closest(".album-row").children].indexOf(button.closest(".album-card")) : 0;
  const position = row * across + column + steps[event.key] * (vertical ? across : 1);
  if (position < 0 || position >= shownGroups().length) return;
  event.preventDefault();
  const drawn = list.reveal(Math.floor(position / across));
  const holder = albums ? drawn && drawn.children[position % across] : drawn;
  const target = holder && holder.querySelector("button");
  if (target) target.focus({ preventScroll: true });
}

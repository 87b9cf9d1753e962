// Modal dialogs, the full-window "Now Playing" view with its coming-up list,
// and the play-queue dialog: the queue in play order, which the listener can
// reorder (dragging a row's handle, or Alt+Up and Alt+Down), prune (each
// row's remove button, "Clear upcoming"), with the autoplay setting.
import { byId, element, setLabel } from "../platform/dom.js";
import { state, songForID } from "../model/state.js";
import { choose } from "../model/playback.js";
import { clearUpcoming, moveInQueue, removeFromQueue, upcomingCount } from "../model/queue.js";
import { iconElement } from "./icons.js";
import { reorderable } from "./reorder.js";
import { playContinuation, setAutoplay } from "../model/continuation.js";
import { cover } from "./cover.js";
import { motionAllowed } from "./motion.js";
import { markAvailability } from "./song-row.js";
import { virtualList } from "./virtual-list.js";

const openingKeyframes = [
  { opacity: 0, transform: "translateY(6px) scale(.98)" },
  { opacity: 1, transform: "translateY(0) scale(1)" },
];
const openingTiming = { duration: 180, easing: "cubic-bezier(0.23, 1, 0.32, 1)" };
const comingCount = 3;

// The running opening animation of each dialog, so that a quick reopen restarts it cleanly.
const dialogAnimations = new WeakMap();
// Whether focus returns to the cover once the now-playing dialog has closed.
let returnToCover = false;
// What a click on each queue row does; the two lists of rows ("queue-tracks"
// and "coming-tracks") each have one delegated listener.
const rowActions = new WeakMap();

function deck() {
  return document.querySelector("footer.deck");
}

export function openDialog(id) {
  const dialog = byId(id);
  if (!dialog || dialog.open) return;
  dialog.showModal();
  if (!motionAllowed()) return;
  dialogAnimations.get(dialog)?.cancel();
  if (typeof dialog.animate === "function") dialogAnimations.set(dialog, dialog.animate(openingKeyframes, openingTiming));
}

function setArtLabel(text, tabIndex) {
  const art = byId("art");
  art.tabIndex = tabIndex;
  art.setAttribute("aria-label", text);
  art.title = text;
}

export function openPlayer() {
  const dialog = byId("now-playing");
  if (!dialog || dialog.open || !state.selected) return;
  const wash = byId("player-wash");
  wash.replaceChildren(cover(state.selected));
  wash.hidden = false;
  const back = byId("close-player");
  back.hidden = false;
  const coming = byId("coming");
  coming.append(byId("show-queue"));
  coming.hidden = false;
  renderComingUp();
  dialog.append(deck());
  setArtLabel("Close Now Playing", -1);
  dialog.showModal();
  dialog.scrollTop = 0;
  back.focus({ preventScroll: true });
}

export function closePlayer(focusCover = true) {
  const dialog = byId("now-playing");
  if (!dialog || !dialog.open) return;
  returnToCover = focusCover;
  dialog.close();
  byId("player-dock").append(deck());
  byId("close-player").hidden = true;
  const volume = byId("volume");
  const volumeControl = volume.closest("label") ?? volume;
  volumeControl.before(byId("show-queue"));
  byId("coming").hidden = true;
  byId("coming-tracks").replaceChildren();
  const wash = byId("player-wash");
  wash.hidden = true;
  wash.replaceChildren();
  setArtLabel("Open Now Playing", 0);
  if (focusCover) byId("art").focus({ preventScroll: true });
}

export function togglePlayer() {
  if (byId("now-playing")?.open) closePlayer();
  else openPlayer();
}

// A queue row: small cover, title and artist; `pick` runs on click.
export function queueSong(song, pick) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "queue-song";
  button.dataset.queueId = song.id;
  if (state.selected && state.selected.id === song.id) button.setAttribute("aria-current", "true");
  const title = document.createElement("strong");
  title.textContent = song.title;
  const artist = document.createElement("small");
  artist.textContent = song.artist;
  button.append(cover(song, true), title, artist);
  markAvailability(button, song, button);
  rowActions.set(button, pick);
  return button;
}

function rowClicked(event) {
  const row = event.target.closest(".queue-song");
  const pick = row && rowActions.get(row);
  if (pick) pick();
}

// One row of the queue dialog: the drag handle, the song (a click plays it)
// and its remove button.
function queueRow(song) {
  const row = element("div", "queue-row");
  row.dataset.key = song.id;
  const handle = element("span", "drag-handle");
  handle.title = "Drag to move (or Alt+Up, Alt+Down)";
  handle.setAttribute("aria-hidden", "true");
  const pick = queueSong(song, () => {
    byId("queue-dialog").close();
    choose(song, true);
  });
  pick.setAttribute("aria-keyshortcuts", "Alt+ArrowUp Alt+ArrowDown");
  const remove = element("button", "queue-remove icon");
  remove.type = "button";
  remove.append(iconElement("trash"));
  setLabel(remove, `Remove ${song.title} from the queue`);
  // Its menu (queue-menu.js) opens from this button.
  const more = element("button", "more", "…");
  more.type = "button";
  more.setAttribute("aria-haspopup", "menu");
  setLabel(more, `More actions for ${song.title}`);
  row.append(handle, pick, remove, more);
  return row;
}

// The queue dialog draws only the rows near its visible part: a queue can
// hold a whole library. Its items are the songs of the queue that resolve.
let queueList = null;

function queueRows() {
  queueList ??= virtualList(byId("queue-tracks"), queueRow);
  return queueList;
}

// Where a row of the queue dialog stands in the queue. Ids that do not
// resolve are not drawn, so the place is looked up rather than counted.
function queueIndexOf(row) {
  return state.queue.indexOf(row.dataset.key);
}

// Draws the row of the song at a place of the queue and gives it.
function revealQueuePlace(place) {
  const id = state.queue[place];
  const index = id === undefined ? -1 : queueRows().items.findIndex((song) => song.id === id);
  return index < 0 ? null : queueRows().reveal(index);
}

// Draws the queue as it is now. Every drawn row is built anew, since the
// now-playing mark depends on more than the row's song; the focused control
// is found again in its song's new row.
export function renderQueue() {
  const list = byId("queue-tracks");
  if (!list) return;
  const focused = document.activeElement && list.contains(document.activeElement) ? document.activeElement : null;
  const focusedKey = focused?.closest("[data-key]")?.dataset.key ?? null;
  const focusedControl = focused?.classList[0] ?? "";
  const songs = [];
  for (const id of state.queue) {
    const song = songForID(id);
    if (song) songs.push(song);
  }
  queueRows().setItems(songs, true);
  const clear = byId("clear-upcoming");
  if (clear) clear.disabled = upcomingCount() === 0;
  if (focusedKey !== null) {
    const again = [...list.children].find((row) => row.dataset.key === focusedKey);
    const target = again && (again.querySelector("." + CSS.escape(focusedControl)) || again.querySelector("button"));
    (target ?? byId("queue-heading"))?.focus({ preventScroll: true });
  }
}

// Opens the queue dialog with the current song in view.
export function openQueue() {
  renderQueue();
  openDialog("queue-dialog");
  queueRows().render();
  const current = state.selected ? state.queue.indexOf(state.selected.id) : -1;
  // The current song opens in the middle, with what played before it and
  // what comes after it around it.
  if (current > 0) revealQueuePlace(current)?.scrollIntoView({ block: "center" });
  // The opening animation scales the dialog, which skews where the list
  // reckons its rows are while it runs: they are placed again after it.
  const dialog = byId("queue-dialog");
  dialogAnimations.get(dialog)?.finished.then(() => {
    if (dialog.open) queueRows().render();
  }, () => {});
}

function queueRowClicked(event) {
  const remove = event.target.closest(".queue-remove");
  if (remove) {
    const row = remove.closest("[data-key]");
    if (row) removeFromQueue([row.dataset.key]);
    return;
  }
  rowClicked(event);
}

// The ids that play after the current song: up to three, wrapping to the
// start of the queue with repeat on, but never past the current song.
export function comingIds(queue, currentId, repeat) {
  const index = queue.indexOf(currentId);
  if (index < 0) return [];
  const next = queue.slice(index + 1, index + 1 + comingCount);
  if (repeat) {
    for (let position = 0; position <= index && next.length < comingCount; position += 1) next.push(queue[position]);
  }
  return next;
}

function focusedQueueId(list) {
  const focused = document.activeElement;
  if (!focused || !list.contains(focused)) return null;
  return focused.closest("[data-queue-id]")?.dataset.queueId ?? null;
}

export function renderComingUp() {
  const list = byId("coming-tracks");
  const heading = byId("coming-heading");
  if (!list || !heading) return;
  const current = state.selected;
  const focusedId = focusedQueueId(list);

  const rows = [];
  for (const id of comingIds(state.queue, current?.id, state.repeat)) {
    const song = songForID(id);
    if (song) rows.push(queueSong(song, () => choose(song, true)));
  }

  const request = state.continuationRequest;
  const station = rows.length === 0 && current && request && request.tail === current.id ? request : null;
  if (station?.songs) {
    for (const song of station.songs.slice(0, comingCount)) {
      rows.push(queueSong(song, () => playContinuation(station, song)));
    }
  }
  heading.textContent = station && rows.length > 0 ? "Similar songs" : "Up next";

  if (rows.length === 0) {
    const note = document.createElement("p");
    note.textContent = station && !station.songs ? "Finding similar songs…" : "You’re at the end of this queue.";
    list.replaceChildren(note);
  } else {
    list.replaceChildren(...rows);
  }

  if (focusedId !== null) {
    const again = rows.find((row) => row.dataset.queueId === focusedId);
    (again ?? byId("show-queue")).focus({ preventScroll: true });
  }
}

// The similar songs of the current tail have arrived: the coming-up list of
// an open now-playing view shows them.
export function continuationChanged() {
  if (byId("now-playing")?.open) renderComingUp();
}

export function wireDialogs() {
  const nowPlaying = byId("now-playing");
  nowPlaying?.addEventListener("cancel", (event) => {
    event.preventDefault();
    closePlayer();
  });
  nowPlaying?.addEventListener("close", () => {
    // The web view restores focus itself after a cancel; put it back on the cover when that left it nowhere.
    if (returnToCover && !nowPlaying.open && document.activeElement === document.body) {
      byId("art").focus({ preventScroll: true });
    }
  });
  byId("art")?.addEventListener("click", togglePlayer);
  byId("appearance")?.addEventListener("click", () => openDialog("settings"));
  byId("close-player")?.addEventListener("click", () => closePlayer());
  const showQueue = byId("show-queue");
  showQueue?.addEventListener("click", () => {
    showQueue.focus({ preventScroll: true });
    openQueue();
  });
  const queueTracks = byId("queue-tracks");
  if (queueTracks) {
    queueTracks.addEventListener("click", queueRowClicked);
    reorderable(queueTracks, { indexOf: queueIndexOf, move: moveInQueue, reveal: revealQueuePlace });
  }
  byId("clear-upcoming")?.addEventListener("click", clearUpcoming);
  byId("coming-tracks")?.addEventListener("click", rowClicked);
  const autoplay = byId("autoplay");
  if (autoplay) {
    autoplay.checked = state.autoplay;
    autoplay.addEventListener("change", () => setAutoplay(autoplay.checked));
  }
}

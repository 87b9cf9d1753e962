// Editing the queue while it plays: Play next, Add to queue, remove, move and
// clear the upcoming songs. None of these restarts the song that plays.
//
// The rules, which keep `queue` (the play order) and `originalOrder` (the
// list order that shuffle returns to) holding the same ids, each once:
// - A song is in the queue at most once. Play next and Add to queue take a
//   song that is already there out of its old place; the current song
//   itself is left where it is.
// - Play next puts the songs right after the current one, in the order given,
//   in the play order and in the list order alike, so they play next with
//   shuffle on or off, and still come next when shuffle is turned off.
// - Add to queue puts them at the end of both orders: they play after every
//   song now waiting. With repeat on, the end is where the queue wraps.
// - Moving a song changes the play order. With shuffle off the list order
//   follows it; with shuffle on the list order stays, so turning shuffle off
//   puts the upcoming songs back into list order as it always does.
// - Removing the current song moves on to the song that followed it (playing
//   when the player was playing, paused otherwise); after the last song that
//   is the first one with repeat on, and otherwise the player stops and
//   empties, as at the natural end of the queue.
// - Clear upcoming keeps the songs already heard and the current one.
// - With nothing selected, Play next and Add to queue start a queue of the
//   songs and load the first, without playing it.
// Each edit ends with "playback" (the deck and the open queue redraw) and
// the preferences record, whose queue fields keep their format. Play next and
// Add to queue say what they did in the status line, since the song menu that
// calls them closes at once.
import { status } from "../platform/status.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { state, songForID, discardUnusedStreams, changed } from "./state.js";
import { savePreferences } from "./storage.js";
import { choose, emptyPlayer, isPlaying } from "./playback.js";

function songIds(songs) {
  const ids = [];
  const seen = new Set();
  for (const song of Array.isArray(songs) ? songs : []) {
    if (!song || typeof song.id !== "string" || seen.has(song.id)) continue;
    seen.add(song.id);
    ids.push(song.id);
  }
  return ids;
}

function remember(songs) {
  for (const song of songs) if (song && isOnline(song)) state.onlineTracks.set(song.id, song);
}

// The current song's place in an order, or -1.
function currentIndex(order) {
  return state.selected ? order.indexOf(state.selected.id) : -1;
}

// A similar-songs request was made for the old end of the queue; an edit
// that changes the end makes it stale.
function dropStaleContinuation() {
  const request = state.continuationRequest;
  if (request && state.queue[state.queue.length - 1] !== request.tail) state.continuationRequest = null;
}

function finish() {
  dropStaleContinuation();
  discardUnusedStreams();
  changed("playback");
  savePreferences();
}

// Starts a queue from the songs when nothing is selected; gives whether it did.
function startWith(songs, ids) {
  if (state.selected && state.queue.includes(state.selected.id)) return false;
  const first = songs.find((song) => song && song.id === ids[0]);
  if (!first) return true;
  state.queue = state.selected ? [state.selected.id, ...ids.filter((id) => id !== state.selected.id)] : [...ids];
  state.originalOrder = [...state.queue];
  state.continuationRequest = null;
  if (!state.selected) choose(first, false);
  finish();
  return true;
}

function told(songs, ids, where) {
  const first = songs.find((song) => song && song.id === ids[0]);
  if (ids.length === 1 && first) {
    return where === "next" ? `Playing next: ${first.title}` : `Added to the queue: ${first.title}`;
  }
  return where === "next" ? `Playing ${ids.length} songs next` : `Added ${ids.length} songs to the queue`;
}

function insert(songs, where) {
  const current = state.selected ? state.selected.id : null;
  const ids = songIds(songs).filter((id) => id !== current);
  if (ids.length === 0) return;
  remember(songs);
  if (!startWith(songs, ids)) {
    const moving = new Set(ids);
    const place = (order) => {
      const kept = order.filter((id) => !moving.has(id));
      const at = where === "next" ? currentIndex(kept) + 1 : kept.length;
      kept.splice(at, 0, ...ids);
      return kept;
    };
    state.queue = place(state.queue);
    state.originalOrder = place(state.originalOrder);
    finish();
  }
  status(told(songs, ids, where));
}

export function playNext(songs) {
  insert(songs, "next");
}

export function addToQueue(songs) {
  insert(songs, "end");
}

// Takes songs out of the queue by id.
export function removeFromQueue(ids) {
  const gone = new Set(ids);
  const current = state.selected ? state.selected.id : null;
  const index = currentIndex(state.queue);
  let successor = null;
  if (current !== null && gone.has(current) && index >= 0) {
    const after = state.queue.slice(index + 1).find((id) => !gone.has(id));
    const before = state.queue.slice(0, index).find((id) => !gone.has(id));
    successor = after ?? (state.repeat ? before : undefined) ?? null;
  }
  const wasPlaying = isPlaying();
  state.queue = state.queue.filter((id) => !gone.has(id));
  state.originalOrder = state.originalOrder.filter((id) => !gone.has(id));
  if (current !== null && gone.has(current)) {
    const next = successor ? songForID(successor) : null;
    if (next) choose(next, wasPlaying);
    else emptyPlayer();
  }
  finish();
}

// Moves the song at one place of the play order to another (both indexes of
// the queue as it is before the move).
export function moveInQueue(from, to) {
  const queue = state.queue;
  if (!Number.isInteger(from) || !Number.isInteger(to)) return;
  if (from < 0 || from >= queue.length || to < 0 || to >= queue.length || from === to) return;
  const [id] = queue.splice(from, 1);
  queue.splice(to, 0, id);
  if (!state.shuffle) state.originalOrder = [...queue];
  finish();
}

// Keeps the songs already heard and the current one.
export function clearUpcoming() {
  const index = currentIndex(state.queue);
  if (index < 0 || index === state.queue.length - 1) return;
  const kept = new Set(state.queue.slice(0, index + 1));
  state.queue = state.queue.slice(0, index + 1);
  state.originalOrder = state.originalOrder.filter((id) => kept.has(id));
  finish();
}

// The songs that play after the current one.
export function upcomingCount() {
  const index = currentIndex(state.queue);
  return index < 0 ? 0 : state.queue.length - index - 1;
}

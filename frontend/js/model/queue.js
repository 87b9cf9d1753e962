// Changes to the play queue that leave the playing song playing: songs put
// right after the current one, or at the end of the queue. Songs already in
// the queue move rather than appear twice.
import { isOnline } from "../pure/catalogue-songs.js";
import { state, changed } from "./state.js";
import { savePreferences } from "./storage.js";
import { choose } from "./playback.js";

// The order with `ids` taken out and put back after `after` (at the end
// when `after` is null or not in the order). `after` itself stays put.
function insert(order, ids, after) {
  const moving = new Set(ids.filter((id) => id !== after));
  const kept = order.filter((id) => !moving.has(id));
  const position = after === null ? -1 : kept.indexOf(after);
  kept.splice(position < 0 ? kept.length : position + 1, 0, ...moving);
  return kept;
}

function enqueue(songs, next) {
  const usable = songs.filter((song) => song && typeof song.id === "string");
  if (usable.length === 0) return;
  for (const song of usable) if (isOnline(song)) state.onlineTracks.set(song.id, song);
  const ids = [...new Set(usable.map((song) => song.id))];
  const current = state.selected ? state.selected.id : null;
  if (!current) {
    state.queue = ids;
    state.originalOrder = [...ids];
    choose(usable[0], false);
  } else {
    state.queue = insert(state.queue, ids, next ? current : null);
    state.originalOrder = insert(state.originalOrder, ids, next ? current : null);
  }
  changed("playback");
  savePreferences();
}

export function playNext(songs) {
  enqueue(songs, true);
}

export function addToQueue(songs) {
  enqueue(songs, false);
}

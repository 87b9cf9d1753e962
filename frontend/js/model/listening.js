// Listening statistics: tells the host when a library song was played or
// skipped (`RecordListen(id, kind)`), which feeds its play counts, last-played
// dates and skips.
//
// A listen counts as "played" when the song ends, or once the listener has
// heard more than half of it or 4 minutes of it, whichever comes first; only
// time that actually played counts, so a seek to the end is not a listen. A
// listen counts as "skipped" when Next is pressed before 30 seconds and the
// listen was not already counted. Each listen is told at most once; a song
// that starts over (repeat, Previous after 3 seconds) is a new listen. Online
// songs have no statistics and are not told.
import { bridge } from "../platform/bridge.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { state } from "./state.js";

export const playedAfterSeconds = 240;
export const skipBeforeSeconds = 30;
// A jump of the position larger than this between two time updates is a
// seek, not listening.
const largestStep = 2;

let listen = { id: "", heard: 0, lastTime: 0, told: false };

function tell(kind) {
  const song = state.selected;
  if (!song || isOnline(song) || listen.told || listen.id !== song.id) return;
  listen.told = true;
  const desktop = bridge();
  if (!desktop || typeof desktop.RecordListen !== "function") return;
  try {
    Promise.resolve(desktop.RecordListen(song.id, kind)).catch(() => {});
  } catch {
    // Statistics are optional: a host without them plays on.
  }
}

// A new listen of the selected song starts at `time`.
export function listenStarted(time = 0) {
  listen = { id: state.selected ? state.selected.id : "", heard: 0, lastTime: Number.isFinite(time) ? time : 0, told: false };
}

// The position moved; counts what was heard while playing.
export function positionChanged(player) {
  if (!state.selected) return;
  if (listen.id !== state.selected.id) listenStarted(player.currentTime);
  const time = player.currentTime;
  const step = time - listen.lastTime;
  listen.lastTime = time;
  if (player.paused || !(step > 0) || step > largestStep) return;
  listen.heard += step;
  const duration = player.duration;
  const half = Number.isFinite(duration) && duration > 0 ? duration / 2 : Infinity;
  if (listen.heard > Math.min(half, playedAfterSeconds)) tell("played");
}

// The song reached its natural end.
export function listenEnded() {
  tell("played");
  listenStarted(0);
}

// The listener pressed Next at this position.
export function listenSkipped(position) {
  if (Number.isFinite(position) && position < skipBeforeSeconds) tell("skipped");
}

// The playback engine: turns a choice into a queue, moves through it with
// shuffle and repeat, loads local and online sources into the one audio
// element, retries after failures and tracks the playhead. It draws nothing:
// it announces "playback" (the song, the queue or a mode changed), "choice"
// (a song was chosen; the detail says whether it changed), "playing" (play,
// pause or end), "playback-status" (loading, failure or waiting changed) and
// "time" (position or duration changed).
import { byId } from "../platform/dom.js";
import { status } from "../platform/status.js";
import { services } from "../platform/services.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { shuffleOrder } from "../pure/shuffle.js";
import { playlistSeeds } from "../pure/similar-songs.js";
import { state, songForID, discardUnusedStreams, changed } from "./state.js";
import { savePreferences, savePosition } from "./storage.js";

// What the queue does when it runs out. The continuation builds on playback,
// so it is plugged in here by app.js rather than imported: `prepare` gives the
// similar-songs request for the current tail (or null), `advance` plays on
// with a request.
let continuation = { prepare: () => null, advance: () => {} };

export function setContinuation(hooks) {
  continuation = hooks;
}

export function audio() {
  return byId("audio");
}

// Local songs come from the host's loopback audio server when it has one,
// else from the page's own origin.
export function songSource(song) {
  if (isOnline(song)) return song.stream;
  return `${services().localMedia || ""}/local/track/${encodeURIComponent(song.id)}`;
}

// Stops a waiting continuation from taking over playback after the listener
// has acted; its list stays for the next "next".
function stopWaiting() {
  if (state.continuationRequest) state.continuationRequest.waiting = false;
}

// Whether the deck waits for similar songs, which shows as playing.
export function isWaiting() {
  return Boolean(state.continuationRequest && state.continuationRequest.waiting);
}

export function isPlaying() {
  return !audio().paused;
}

// Playing but without enough data to go on.
export function isLoading() {
  const player = audio();
  return !player.paused && player.readyState < 3;
}

export function playSelection(song, songs) {
  state.continuationRequest = null;
  state.continuationSeeds = playlistSeeds(song, songs);
  for (const item of songs) if (isOnline(item)) state.onlineTracks.set(item.id, item);
  state.originalOrder = songs.map((item) => item.id);
  state.queue = state.shuffle
    ? [song.id, ...shuffleOrder(state.originalOrder.filter((id) => id !== song.id))]
    : [...state.originalOrder];
  discardUnusedStreams();
  choose(song, true);
  savePreferences();
}

export function choose(track, start, resume = 0) {
  stopWaiting();
  const songChanged = !state.selected || state.selected.id !== track.id;
  state.playbackFailed = false;
  if (songChanged) {
    state.selected = track;
    state.pendingSeek = Number.isFinite(resume) ? Math.max(0, resume) : 0;
    state.lastStoredTime = -1;
    audio().src = songSource(track);
  }
  status("");
  changed("playback");
  changed("choice", songChanged);
  if (songChanged) savePosition(state.pendingSeek);
  if (start) play();
}

export async function play() {
  const song = state.selected;
  if (!song) return;
  const player = audio();
  if (state.playbackFailed || player.error) {
    status("");
    if (!state.pendingSeek) state.pendingSeek = Number.isFinite(player.currentTime) ? player.currentTime : 0;
    player.load();
  }
  state.playbackFailed = false;
  try {
    await player.play();
    if (state.selected === song && !player.paused) continuation.prepare();
  } catch (error) {
    if (state.selected !== song || (error && error.name === "AbortError")) return;
    state.playbackFailed = true;
    changed("playback-status");
    status(
      isOnline(song)
        ? "This stream couldn’t play. Check your connection and try again."
        : "This audio couldn’t play. Try an MP3, M4A or WAV file.",
    );
  }
}

export function pausePlayback() {
  stopWaiting();
  audio().pause();
  changed("playback-status");
}

// The play button: a waiting continuation counts as playing.
export function togglePlay() {
  if (isWaiting() || isPlaying()) pausePlayback();
  else play();
}

export function step(direction, ended = false) {
  const { selected, queue } = state;
  if (!selected || queue.length === 0) return;
  const index = queue.indexOf(selected.id);
  if (index < 0) return;
  const player = audio();
  if (direction < 0) {
    stopWaiting();
    if (player.currentTime > 3) {
      player.currentTime = 0;
      return;
    }
  }
  let target = index + direction;
  if (target >= queue.length && !state.repeat && state.autoplay) {
    const request = continuation.prepare();
    if (request) {
      continuation.advance(request);
      return;
    }
  }
  if (target >= queue.length || target < 0) {
    if (!state.repeat && ended) return;
    target = (target + queue.length) % queue.length;
  }
  const song = songForID(queue[target]);
  if (!song) return;
  if (song.id === selected.id) player.currentTime = 0;
  choose(song, true);
}

// Re-orders only the songs after the current one; songs already passed stay.
export function toggleShuffle() {
  state.shuffle = !state.shuffle;
  const index = state.selected ? state.queue.indexOf(state.selected.id) : -1;
  if (index >= 0) {
    const passed = state.queue.slice(0, index + 1);
    const rest = state.queue.slice(index + 1);
    const restSet = new Set(rest);
    const reordered = state.shuffle ? shuffleOrder(rest) : state.originalOrder.filter((id) => restSet.has(id));
    state.queue = [...passed, ...reordered];
  }
  changed("playback");
  savePreferences();
}

export function toggleRepeat() {
  state.repeat = !state.repeat;
  state.continuationRequest = null;
  if (isPlaying()) continuation.prepare();
  changed("playback");
  savePreferences();
}

// Moves the playhead from the position slider; a waiting continuation stops
// waiting, as after any step the listener takes.
export function seek(seconds) {
  stopWaiting();
  const player = audio();
  if (Number.isFinite(player.duration)) player.currentTime = seconds;
  changed("playback-status");
}

export function setVolume(volume) {
  audio().volume = volume;
  savePreferences();
}

// Empties the player when the song it holds has gone.
export function emptyPlayer() {
  const player = audio();
  player.pause();
  state.selected = null;
  player.removeAttribute("src");
  player.load();
  changed("playback");
}

// What every play, pause and end of the audio element reports onward.
function playingChanged() {
  changed("playing");
  savePreferences();
}

function metadataLoaded() {
  const player = audio();
  if (state.pendingSeek > 0) {
    const duration = player.duration;
    player.currentTime = duration > 0 ? Math.min(state.pendingSeek, duration) : state.pendingSeek;
    state.pendingSeek = 0;
  }
  changed("time");
}

function loadFailed() {
  if (!state.selected) return;
  state.playbackFailed = true;
  changed("playback-status");
  status(
    isOnline(state.selected)
      ? "This stream couldn’t load. Check your connection, then press Play to retry."
      : "This audio couldn’t load. Try adding the file again.",
  );
}

function timeUpdated() {
  changed("time");
  if (!state.selected || state.pendingSeek !== 0) return;
  if (Math.floor(audio().currentTime) !== state.lastStoredTime) savePosition();
}

// Listens to the audio element; called once at load.
export function wirePlayback() {
  const player = audio();
  player.addEventListener("play", () => {
    continuation.prepare();
    playingChanged();
  });
  player.addEventListener("pause", playingChanged);
  player.addEventListener("ended", () => {
    // The web view can signal the end while it still reports playing.
    if (!player.ended) return;
    player.pause();
    step(1, true);
    playingChanged();
  });
  player.addEventListener("loadedmetadata", metadataLoaded);
  // Some files report their duration only after the metadata; without this
  // a paused, restored song would show 0:00 and a disabled seek bar.
  player.addEventListener("durationchange", () => changed("time"));
  for (const name of ["loadstart", "waiting", "playing", "canplay", "emptied", "stalled"]) {
    player.addEventListener(name, () => changed("playback-status"));
  }
  player.addEventListener("error", loadFailed);
  player.addEventListener("timeupdate", timeUpdated);
  window.addEventListener("pagehide", () => savePosition());
}

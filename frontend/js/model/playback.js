// The playback engine: turns a choice into a queue, moves through it with
// shuffle and repeat, loads local and online sources into the one audio
// element, retries after failures and tracks the playhead. It draws nothing:
// it announces "playback" (the song, the queue or a mode changed), "choice"
// (a song was chosen; the detail says whether it changed), "playing" (play,
// pause or end), "playback-status" (loading, failure or waiting changed) and
// "time" (position or duration changed).
//
// What the deck, the media session and the floating player show follows the
// audio element: a failed load pauses the element, so that nothing claims to
// play. An online song chosen without playing (the restore at start-up) is not
// loaded until Play, so a start without network shows no error. A stream that
// fails while the listener wants music moves on to the next song after a
// short notice, but never onto a song that failed in the same run of
// failures, and not at all while the computer is offline.
import { byId } from "../platform/dom.js";
import { status } from "../platform/status.js";
import { services } from "../platform/services.js";
import { isOnline, isUnavailable } from "../pure/catalogue-songs.js";
import { missingDecoder } from "../pure/decoders.js";
import { shuffleOrder } from "../pure/shuffle.js";
import { playlistSeeds } from "../pure/similar-songs.js";
import { state, songForID, discardUnusedStreams, changed } from "./state.js";
import { savePreferences, savePosition } from "./storage.js";
import { listenEnded, listenSkipped, listenStarted, positionChanged } from "./listening.js";
import { failureText, firstSource, nextSource, refreshSources, sourcePlayed, stallLimit } from "./online-streams.js";

// What the queue does when it runs out. The continuation builds on playback,
// so it is plugged in here by app.js rather than imported: `prepare` gives the
// similar-songs request for the current tail (or null), `advance` plays on
// with a request.
let continuation = { prepare: () => null, advance: () => {} };

export function setContinuation(hooks) {
  continuation = hooks;
}

export const unavailableText = "This song isn’t available with the online music service in use.";
export const offlineText = "You’re offline. Online music will play again once you’re connected.";
const streamLoadText = "This stream couldn’t load. Check your connection, then press Play to retry.";
const skippingText = "This stream couldn’t load. Playing the next song…";
// How long the notice of a failed stream shows before the next song starts.
export const skipDelay = 2500;
// Failed streams in a row after which the player stops moving on by itself:
// by then the service or the connection is the likelier cause than the songs.
const failuresBeforeStopping = 2;

let skipTimer = null;
// The song that was last asked to play and not paused since: engines differ
// in whether the element still reports playing once its source has failed.
let playRequested = "";
// Stream addresses whose redirect the page's media policy refused, and the
// song that was loading when the last refusal came (engines differ in the
// address they name).
const refusedStreams = new Set();
let refusedWhileLoading = "";

export function audio() {
  return byId("audio");
}

// Local songs come from the host's loopback audio server when it has one,
// else from the page's own origin. Online songs come from their first
// address (online-streams.js), "" for a preview whose addresses must be
// asked for again first.
export function songSource(song) {
  if (isOnline(song)) return firstSource(song);
  return `${services().localMedia || ""}/local/track/${encodeURIComponent(song.id)}`;
}

// Points the element at the song's first address; a preview whose signed
// addresses have expired is asked for again before it plays.
function setSource(player, song) {
  const source = songSource(song);
  if (source || !isOnline(song)) {
    player.src = source;
    return;
  }
  player.removeAttribute("src");
  refreshSources(song).then((answer) => {
    if (state.selected !== song) return;
    const fresh = songSource(song);
    if (fresh) {
      player.src = fresh;
      if (playRequested === song.id) player.play().catch(() => {});
      return;
    }
    state.playbackFailed = true;
    changed("playback-status");
    status(answer === "removed" || answer === "supporters" ? failureText(answer) : failureText("unreachable"), "error");
  });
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

// Playing as the listener hears it: a failed source counts as not playing
// even in the moment before the element is paused.
export function isPlaying() {
  return !audio().paused && !state.playbackFailed;
}

// Playing but without enough data to go on.
export function isLoading() {
  const player = audio();
  return !player.paused && player.readyState < 3;
}

function cancelSkip() {
  clearTimeout(skipTimer);
  skipTimer = null;
}

// Points the audio element at the song, or, for an online song that is not
// to play yet, empties it until Play.
function loadSource(song, start) {
  const player = audio();
  state.sourceDeferred = !start && isOnline(song);
  if (state.sourceDeferred) {
    player.removeAttribute("src");
    player.load();
  } else {
    setSource(player, song);
  }
}

export function playSelection(song, songs) {
  if (isUnavailable(song)) {
    status(unavailableText);
    return;
  }
  state.continuationRequest = null;
  state.streamFailures = [];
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
  if (isUnavailable(track)) {
    status(unavailableText);
    return;
  }
  stopWaiting();
  cancelSkip();
  const songChanged = !state.selected || state.selected.id !== track.id;
  state.playbackFailed = false;
  if (songChanged) {
    state.selected = track;
    state.pendingSeek = Number.isFinite(resume) ? Math.max(0, resume) : 0;
    state.lastStoredTime = -1;
    loadSource(track, start);
    listenStarted(state.pendingSeek);
  }
  status("");
  changed("playback");
  changed("choice", songChanged);
  if (songChanged) savePosition(state.pendingSeek);
  if (start) play();
}

export async function play() {
  const song = state.selected;
  if (!song || isUnavailable(song)) return;
  cancelSkip();
  const player = audio();
  if (state.sourceDeferred) {
    state.sourceDeferred = false;
    setSource(player, song);
  } else if (state.playbackFailed || player.error) {
    // Offline, the line that says so stays: a retry that fails again should
    // not have it announced once more.
    if (navigator.onLine !== false) status("");
    if (!state.pendingSeek) state.pendingSeek = Number.isFinite(player.currentTime) ? player.currentTime : 0;
    player.load();
  }
  state.playbackFailed = false;
  playRequested = song.id;
  try {
    await player.play();
    if (state.selected === song && !player.paused) continuation.prepare();
  } catch (error) {
    if (state.selected !== song || (error && error.name === "AbortError")) return;
    // A source that could not load is reported once, by the element's error event.
    if (player.error) return;
    state.playbackFailed = true;
    if (!player.paused) player.pause();
    changed("playback-status");
    status(
      isOnline(song)
        ? "This stream couldn’t play. Check your connection and try again."
        : "This audio couldn’t play. Try an MP3, M4A or WAV file.",
      "error",
    );
  }
}

export function pausePlayback() {
  stopWaiting();
  cancelSkip();
  playRequested = "";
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
      listenStarted(0);
      return;
    }
  } else if (!ended) {
    listenSkipped(player.currentTime);
  }
  // Songs that no configured service can play are passed over, each at most once.
  let target = index + direction;
  for (let tried = 0; tried < queue.length; tried += 1) {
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
    if (!isUnavailable(song)) {
      if (song.id === selected.id) {
        player.currentTime = 0;
        listenStarted(0);
      }
      choose(song, true);
      return;
    }
    target += direction;
  }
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
  state.sourceDeferred = false;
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

// The next song of the queue that may still play after `song` failed: not
// unavailable, not failed in this run of failures; past the end only with repeat.
function nextPlayableSong(song) {
  const { queue } = state;
  const index = queue.indexOf(song.id);
  if (index < 0) return null;
  const failed = new Set(state.streamFailures);
  for (let offset = 1; offset < queue.length; offset += 1) {
    if (index + offset >= queue.length && !state.repeat) return null;
    const candidate = songForID(queue[(index + offset) % queue.length]);
    if (candidate && !isUnavailable(candidate) && !failed.has(candidate.id)) return candidate;
  }
  return null;
}

// Says a line once: the status line is a live region, and saying the same
// words again would have them read out again.
function say(text, kind) {
  if (byId("status")?.textContent !== text) status(text, kind);
}

// Another host of a failed or stalled stream, resumed where it stopped;
// false when every address of the song has been tried.
function tryAnotherSource(song, wanted) {
  const next = nextSource(song);
  if (!next) return false;
  const player = audio();
  const position = player.currentTime;
  if (Number.isFinite(position) && position > 0) state.pendingSeek = position;
  console.warn(`Orvina: the stream of ${song.id} failed or stalled; trying ${new URL(next).host}.`);
  player.src = next;
  if (wanted) player.play().catch(() => {});
  return true;
}

function streamFailed(song, wanted) {
  const refused = refusedStreams.has(song.stream) || refusedWhileLoading === song.id;
  refusedWhileLoading = "";
  if (refused) {
    console.warn(`Orvina: the stream of ${song.id} was redirected to a host that the page’s media policy refuses; skipping it.`);
  } else {
    console.warn(`Orvina: the stream of ${song.id} couldn’t load (media error ${audio().error?.code ?? "unknown"}).`);
  }
  if (typeof navigator !== "undefined" && navigator.onLine === false) {
    say(offlineText, "error");
    return;
  }
  if (!state.streamFailures.includes(song.id)) state.streamFailures.push(song.id);
  // Why it failed, as Audius tells it: a removed or gated song fails for
  // good, so the player moves on however many failed before it.
  const explained = song.id.startsWith("audius:") && !refused ? refreshSources(song) : Promise.resolve("");
  explained.then((why) => {
    if (state.selected !== song || !state.playbackFailed) return;
    const definite = why === "removed" || why === "supporters";
    // The API still offers a song whose hosts all failed: its server is out of reach.
    const reason = definite || why === "playable" || why === "preview" ? failureText(definite ? why : "unreachable") : "";
    const next = wanted && (refused || definite || state.streamFailures.length < failuresBeforeStopping)
      ? nextPlayableSong(song)
      : null;
    if (!next) {
      say(reason || streamLoadText, "error");
      return;
    }
    say(reason ? reason + " Playing the next song…" : skippingText);
    skipTimer = setTimeout(() => {
      skipTimer = null;
      // Whatever the listener did meanwhile wins.
      if (state.selected !== song || !state.playbackFailed) return;
      choose(next, true);
    }, skipDelay);
  });
}

function loadFailed() {
  const song = state.selected;
  if (!song || state.sourceDeferred) return;
  const player = audio();
  // The listener wanted music when the song was asked to play; some engines
  // still report playing once the source has failed, others do not.
  const wanted = playRequested === song.id || !player.paused;
  // Another host may serve it, unless the page's own policy refused where it led.
  const online = typeof navigator === "undefined" || navigator.onLine !== false;
  const refused = refusedStreams.has(song.stream) || refusedWhileLoading === song.id;
  if (isOnline(song) && online && !refused && tryAnotherSource(song, wanted)) return;
  state.playbackFailed = true;
  if (!player.paused) player.pause();
  changed("playback-status");
  if (isOnline(song)) streamFailed(song, wanted);
  else status(localLoadText(song, player), "error");
}

// Adding the file again helps a damaged copy, not a decoder that is missing.
function localLoadText(song, player) {
  const missing = missingDecoder(song.ext, (type) => player.canPlayType(type));
  return missing ? `This audio couldn’t load: ${missing}.` : "This audio couldn’t load. Try adding the file again.";
}

// WebKit names the stream's own address when its redirect is refused; the
// load's error event follows.
function policyRefused(event) {
  const directive = event.effectiveDirective || event.violatedDirective || "";
  if (!directive.startsWith("media-src")) return;
  if (event.blockedURI) refusedStreams.add(event.blockedURI);
  if (state.selected && isOnline(state.selected)) refusedWhileLoading = state.selected.id;
}

function timeUpdated() {
  changed("time");
  positionChanged(audio());
  if (!state.selected || state.pendingSeek !== 0) return;
  if (Math.floor(audio().currentTime) !== state.lastStoredTime) savePosition();
}

// A stream that stops giving audio while it should play (its node stalled)
// moves to another of its hosts, where it left off.
function watchForStalls(player) {
  let timer = null;
  let stalledAt = -1;
  const clear = () => {
    clearTimeout(timer);
    timer = null;
  };
  const arm = () => {
    const song = state.selected;
    if (timer || !song || !isOnline(song) || player.paused || playRequested !== song.id) return;
    stalledAt = player.currentTime;
    timer = setTimeout(() => {
      timer = null;
      if (state.selected !== song || player.paused || player.currentTime !== stalledAt || player.readyState >= 3) return;
      tryAnotherSource(song, true);
    }, stallLimit);
  };
  for (const name of ["waiting", "stalled"]) player.addEventListener(name, arm);
  for (const name of ["playing", "pause", "emptied", "ended"]) player.addEventListener(name, clear);
  player.addEventListener("timeupdate", () => {
    if (timer && player.currentTime !== stalledAt) clear();
  });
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
    listenEnded();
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
  // A song that plays ends a run of failed streams.
  player.addEventListener("playing", () => {
    state.streamFailures = [];
    sourcePlayed(state.selected);
  });
  watchForStalls(player);
  player.addEventListener("error", loadFailed);
  document.addEventListener("securitypolicyviolation", policyRefused);
  // Back online: the line about being offline has done its work.
  window.addEventListener("online", () => {
    if (byId("status")?.textContent === offlineText) status("");
  });
  player.addEventListener("timeupdate", timeUpdated);
  window.addEventListener("pagehide", () => savePosition());
}

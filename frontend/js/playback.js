// The playback engine: turns a choice into a queue, moves through it with
// shuffle and repeat, loads local and online sources into the one audio
// element, retries after failures, tracks the playhead and draws the deck.
import { byId, element, setLabel } from "./dom.js";
import { state, songForID, discardUnusedStreams, isOnline } from "./state.js";
import { savePreferences, savePosition } from "./storage.js";
import { status } from "./status.js";
import { services } from "./services.js";
import { formatTime } from "./time.js";
import { shuffleOrder } from "./shuffle.js";
import { icon, setIcon } from "./icons.js";
import { cover } from "./catalogue.js";
import { playlistSeeds, prepareRadio, advanceRadio } from "./continuation.js";
import { renderQueue, renderComingUp } from "./dialogs.js";
import { updateMediaSession } from "./media-session.js";
import { updateFloatingPlayer } from "./floating.js";

const coverFade = { duration: 180, easing: "cubic-bezier(0.23, 1, 0.32, 1)" };
let coverAnimation = null;

function audio() {
  return byId("audio");
}

// Local songs come from the host's loopback audio server when it has one,
// else from the page's own origin.
export function songSource(song) {
  if (isOnline(song)) return song.stream;
  return `${services().localMedia || ""}/local/track/${encodeURIComponent(song.id)}`;
}

export function motionAllowed() {
  if (state.appearance && state.appearance.reduce) return false;
  if (typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches) return false;
  return document.documentElement.dataset.keyboard !== "true";
}

// Stops a waiting continuation from taking over playback after the listener
// has acted; its list stays for the next "next".
function stopWaiting() {
  if (state.radioRequest) state.radioRequest.waiting = false;
}

function isPlaying() {
  return !audio().paused;
}

// Playing but without enough data to go on.
function isLoading() {
  const player = audio();
  return !player.paused && player.readyState < 3;
}

export function playSelection(song, songs) {
  state.radioRequest = null;
  state.radioSeeds = playlistSeeds(song, songs);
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
  const changed = !state.selected || state.selected.id !== track.id;
  state.playbackFailed = false;
  if (changed) {
    state.selected = track;
    state.pendingSeek = Number.isFinite(resume) ? Math.max(0, resume) : 0;
    state.lastStoredTime = -1;
    audio().src = songSource(track);
  }
  status("");
  renderDeck();
  if (changed && motionAllowed()) {
    const art = byId("art");
    if (coverAnimation) coverAnimation.cancel();
    coverAnimation = typeof art.animate === "function" ? art.animate([{ opacity: 0.5 }, { opacity: 1 }], coverFade) : null;
  }
  updateMediaSession();
  if (changed) savePosition(state.pendingSeek);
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
    if (state.selected === song && !player.paused) prepareRadio();
  } catch (error) {
    if (state.selected !== song || (error && error.name === "AbortError")) return;
    state.playbackFailed = true;
    updatePlaybackStatus();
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
  updatePlaybackStatus();
}

function togglePlay() {
  if ((state.radioRequest && state.radioRequest.waiting) || isPlaying()) pausePlayback();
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
    const request = prepareRadio();
    if (request) {
      advanceRadio(request);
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
  renderDeck();
  savePreferences();
}

export function toggleRepeat() {
  state.repeat = !state.repeat;
  state.radioRequest = null;
  if (isPlaying()) prepareRadio();
  renderDeck();
  savePreferences();
}

// The deck's status text, the play button's face and the busy and urgent
// markers, from the state and the audio element.
export function playbackStatusText() {
  const player = audio();
  const request = state.radioRequest;
  if (!state.selected) return "Choose a song to start listening.";
  if (request && request.waiting) return "Finding similar songs…";
  if (player.ended && state.autoplay && request && Array.isArray(request.songs) && request.songs.length === 0) {
    return "No more similar songs are available.";
  }
  if (state.playbackFailed) return "Playback unavailable. Press Play to retry.";
  if (isLoading()) return "Loading audio…";
  if (player.ended) return "Finished";
  if (player.paused) return "Paused";
  return isOnline(state.selected) ? "Streaming" : "Playing from this computer";
}

export function updatePlaybackStatus() {
  const line = byId("playback-status");
  line.textContent = playbackStatusText();
  line.dataset.urgent = state.playbackFailed ? "true" : "false";
  const button = byId("play");
  const label = (state.radioRequest && state.radioRequest.waiting) || isPlaying() ? "Pause" : "Play";
  if (button.getAttribute("aria-label") !== label) {
    setIcon("play", label === "Pause" ? "pause" : "play");
    setLabel(button, label);
  }
  const busy = Boolean(state.selected) && isLoading() && !state.playbackFailed;
  button.setAttribute("aria-busy", busy ? "true" : "false");
}

function artistLine(song) {
  return [song.artist, song.album].filter((part) => part).join(" · ");
}

export function renderDeck() {
  const song = state.selected;
  const id = song ? song.id : "";
  const art = byId("art");
  if (!art.firstChild || art.dataset.id !== id) {
    art.dataset.id = id;
    const overlay = element("span", "expand-art");
    overlay.innerHTML = icon("expand");
    art.replaceChildren(cover(song), overlay);
    const nowPlaying = byId("now-playing");
    if (nowPlaying && nowPlaying.open) byId("player-wash").replaceChildren(cover(song));
  }
  const title = byId("track-title");
  title.textContent = song ? song.title : "Choose a song";
  title.title = title.textContent;
  const artist = byId("track-artist");
  artist.textContent = song ? artistLine(song) : "";
  artist.title = artist.textContent;
  for (const control of ["art", "play", "previous", "next", "save-to-playlist"]) byId(control).disabled = !song;
  byId("shuffle").setAttribute("aria-pressed", String(state.shuffle));
  byId("repeat").setAttribute("aria-pressed", String(state.repeat));
  for (const node of document.querySelectorAll("[data-track]")) {
    node.classList.toggle("is-current", node.dataset.track === id && id !== "");
  }
  byId("show-queue").disabled = state.queue.length === 0;
  const queueDialog = byId("queue-dialog");
  if (queueDialog && queueDialog.open) renderQueue();
  const nowPlaying = byId("now-playing");
  if (nowPlaying && nowPlaying.open) renderComingUp();
  updatePlaybackStatus();
  renderTime();
  updateFloatingPlayer();
}

export function renderTime() {
  const player = audio();
  const duration = Number.isFinite(player.duration) ? player.duration : 0;
  const time = Number.isFinite(player.currentTime) ? player.currentTime : 0;
  const seek = byId("seek");
  seek.disabled = duration === 0;
  seek.max = String(duration || 1);
  seek.value = String(time);
  seek.setAttribute("aria-valuetext", `${formatTime(time)} of ${formatTime(duration)}`);
  byId("current-time").textContent = formatTime(time);
  byId("end-time").textContent = formatTime(duration);
}

// What every play, pause and end of the audio element reports onward.
function playbackChanged() {
  updatePlaybackStatus();
  updateMediaSession();
  updateFloatingPlayer();
  savePreferences();
}

function metadataLoaded() {
  const player = audio();
  if (state.pendingSeek > 0) {
    const duration = player.duration;
    player.currentTime = duration > 0 ? Math.min(state.pendingSeek, duration) : state.pendingSeek;
    state.pendingSeek = 0;
  }
  renderTime();
}

function loadFailed() {
  if (!state.selected) return;
  state.playbackFailed = true;
  updatePlaybackStatus();
  status(
    isOnline(state.selected)
      ? "This stream couldn’t load. Check your connection, then press Play to retry."
      : "This audio couldn’t load. Try adding the file again.",
  );
}

function timeUpdated() {
  renderTime();
  if (!state.selected || state.pendingSeek !== 0) return;
  if (Math.floor(audio().currentTime) !== state.lastStoredTime) savePosition();
}

export function wirePlayback() {
  const player = audio();
  player.addEventListener("play", () => {
    prepareRadio();
    playbackChanged();
  });
  player.addEventListener("pause", playbackChanged);
  player.addEventListener("ended", () => {
    // The web view can signal the end while it still reports playing.
    if (!player.ended) return;
    player.pause();
    step(1, true);
    playbackChanged();
  });
  player.addEventListener("loadedmetadata", metadataLoaded);
  // Some files report their duration only after the metadata; without this
  // a paused, restored song would show 0:00 and a disabled seek bar.
  player.addEventListener("durationchange", renderTime);
  for (const name of ["loadstart", "waiting", "playing", "canplay", "emptied", "stalled"]) {
    player.addEventListener(name, updatePlaybackStatus);
  }
  player.addEventListener("error", loadFailed);
  player.addEventListener("timeupdate", timeUpdated);
  window.addEventListener("pagehide", () => savePosition());

  byId("play").addEventListener("click", togglePlay);
  byId("previous").addEventListener("click", () => step(-1));
  byId("next").addEventListener("click", () => step(1));
  byId("shuffle").addEventListener("click", toggleShuffle);
  byId("repeat").addEventListener("click", toggleRepeat);
  byId("seek").addEventListener("input", (event) => {
    stopWaiting();
    if (Number.isFinite(player.duration)) player.currentTime = Number(event.target.value);
    updatePlaybackStatus();
  });
  byId("volume").addEventListener("input", (event) => {
    player.volume = Number(event.target.value);
    savePreferences();
  });
}

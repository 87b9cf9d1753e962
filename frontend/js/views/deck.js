// The player deck: cover, title, transport buttons, status text, position
// slider and times, drawn from the state and the audio element.
import { byId, element, setLabel } from "../platform/dom.js";
import { formatTime } from "../pure/time.js";
import { isOnline, isPreview } from "../pure/catalogue-songs.js";
import { state } from "../model/state.js";
import {
  audio, isLoading, isPlaying, isWaiting, seek, setVolume, step, togglePlay, toggleRepeat, toggleShuffle,
} from "../model/playback.js";
import { icon, setIcon } from "./icons.js";
import { cover } from "./cover.js";
import { motionAllowed } from "./motion.js";
import { renderQueue, renderComingUp } from "./dialogs.js";

const coverFade = { duration: 180, easing: "cubic-bezier(0.23, 1, 0.32, 1)" };
let coverAnimation = null;

// The deck's status text, from the state and the audio element.
export function playbackStatusText() {
  const player = audio();
  const request = state.continuationRequest;
  if (!state.selected) return "Choose a song to start listening.";
  if (request && request.waiting) return "Finding similar songs…";
  if (player.ended && state.autoplay && request && Array.isArray(request.songs) && request.songs.length === 0) {
    return "No more similar songs are available.";
  }
  if (state.playbackFailed) return "Playback unavailable. Press Play to retry.";
  if (isLoading()) return "Loading audio…";
  if (player.ended) return "Finished";
  if (player.paused) return "Paused";
  if (isPreview(state.selected)) return "Streaming a 30-second preview";
  return isOnline(state.selected) ? "Streaming" : "Playing from this computer";
}

// The status text, the play button's face and the busy and urgent markers.
export function updatePlaybackStatus() {
  const line = byId("playback-status");
  line.textContent = playbackStatusText();
  line.dataset.urgent = state.playbackFailed ? "true" : "false";
  const button = byId("play");
  const label = isWaiting() || isPlaying() ? "Pause" : "Play";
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
  showArtistLine(artist, song);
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
}

// An online artist's name opens their page (views/artist-page.js, which
// app.js plugs in); other artists are plain text.
let openArtist = null;

export function setArtistOpener(open) {
  openArtist = open;
}

function showArtistLine(line, song) {
  const text = song ? artistLine(song) : "";
  line.title = text;
  if (!song || !openArtist || typeof song.artistId !== "string") {
    if (line.textContent !== text || line.firstElementChild) line.textContent = text;
    return;
  }
  const button = element("button", "artist-link");
  button.type = "button";
  button.textContent = text;
  button.setAttribute("aria-label", "Open the page of " + song.artist);
  button.addEventListener("click", () => openArtist(song));
  line.replaceChildren(button);
}

export function renderTime() {
  const player = audio();
  // An online song's length is known from its record before its stream loads.
  const known = state.selected && Number.isFinite(state.selected.duration) ? state.selected.duration : 0;
  const duration = Number.isFinite(player.duration) ? player.duration : 0;
  // A restored online song waits for Play unloaded; its saved position shows meanwhile.
  const current = state.sourceDeferred ? state.pendingSeek : player.currentTime;
  const time = Number.isFinite(current) ? current : 0;
  const slider = byId("seek");
  slider.disabled = duration === 0;
  slider.max = String(duration || 1);
  // Without a length the slider cannot place the position: it rests at the start.
  slider.value = String(duration ? time : 0);
  slider.setAttribute("aria-valuetext", `${formatTime(time)} of ${formatTime(duration)}`);
  byId("current-time").textContent = formatTime(time);
  byId("end-time").textContent = formatTime(duration || (isPreview(state.selected) ? 0 : known));
}

// A new song fades its cover in, when motion is allowed.
export function fadeCover(songChanged) {
  if (!songChanged || !motionAllowed()) return;
  const art = byId("art");
  if (coverAnimation) coverAnimation.cancel();
  coverAnimation = typeof art.animate === "function" ? art.animate([{ opacity: 0.5 }, { opacity: 1 }], coverFade) : null;
}

export function wireDeck() {
  byId("volume").value = String(audio().volume);
  byId("play").addEventListener("click", togglePlay);
  byId("previous").addEventListener("click", () => step(-1));
  byId("next").addEventListener("click", () => step(1));
  byId("shuffle").addEventListener("click", toggleShuffle);
  byId("repeat").addEventListener("click", toggleRepeat);
  byId("seek").addEventListener("input", (event) => seek(Number(event.target.value)));
  byId("volume").addEventListener("input", (event) => setVolume(Number(event.target.value)));
}

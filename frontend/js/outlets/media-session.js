// The operating system's media controls (play, pause, previous, next, seek)
// and the now-playing metadata they show.
import { services } from "../platform/services.js";
import { audioPlayer } from "../platform/player.js";
import { state } from "../model/state.js";
import { play, pausePlayback, step } from "../model/playback.js";

function audio() {
  return audioPlayer();
}

function session() {
  return typeof navigator !== "undefined" && "mediaSession" in navigator ? navigator.mediaSession : null;
}

// Clamps a requested seek time into the song, or gives null when either value is unusable.
export function seekTarget(requested, duration) {
  if (!Number.isFinite(requested) || !Number.isFinite(duration)) return null;
  return Math.min(Math.max(requested, 0), duration);
}

// The picture for the system controls: an absolute address of the local
// cover for a library song with one, else the online cover ("" for none).
export function sessionArtwork(song, pageAddress, localMedia = services().localMedia) {
  if (song.art) {
    const path = "/local/cover/" + encodeURIComponent(song.id);
    return new URL(localMedia ? localMedia + path : path, pageAddress).href;
  }
  return typeof song.cover === "string" ? song.cover : "";
}

export function registerMediaSession() {
  const media = session();
  if (!media) return;
  const actions = {
    play: () => {
      if (state.selected) play();
    },
    pause: () => pausePlayback(),
    previoustrack: () => step(-1),
    nexttrack: () => step(1),
    seekto: (details) => {
      const element = audio();
      const target = seekTarget(details?.seekTime, element?.duration);
      if (target !== null) element.currentTime = target;
    },
  };
  for (const [action, handler] of Object.entries(actions)) {
    try {
      media.setActionHandler(action, handler);
    } catch {
      // This web view does not offer the action; the control is simply missing.
    }
  }
}

export function updateMediaSession() {
  const media = session();
  if (!media) return;
  try {
    const song = state.selected;
    const element = audio();
    media.playbackState = !song ? "none" : !element || element.paused ? "paused" : "playing";
    if (!song || typeof MediaMetadata !== "function") return;
    const artwork = sessionArtwork(song, location.href);
    media.metadata = new MediaMetadata({
      title: song.title ?? "",
      artist: song.artist ?? "",
      album: song.album ?? "",
      artwork: artwork ? [{ src: artwork }] : [],
    });
  } catch {
    // The system controls are optional.
  }
}

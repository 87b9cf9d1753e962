// The desktop's media controls that the host publishes (MPRIS on Linux) and
// its notification when another song starts. The page reports its playback
// to the host when something changes and at every seek, never per frame (the
// host moves the position on itself while playing); the controls' requests
// come back as the native event "orvina:media" and act like the deck's own
// controls. The song and the play state reach the host with the floating
// player's report.
import { byId } from "../platform/dom.js";
import { bridge } from "../platform/bridge.js";
import { acceptedRate, acceptedVolume, playbackReport, sameReport } from "../pure/playback-report.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { state } from "../model/state.js";
import { currentPosition, savePreferences } from "../model/storage.js";
import {
  audio, isPlaying, isWaiting, pausePlayback, play, repeatMode, seek, setRepeat, setVolume, stopPlayback, toggleShuffle,
} from "../model/playback.js";
import { seekTarget } from "./media-session.js";

let lastReport = null;

function desktopMethod(name) {
  const desktop = bridge();
  return desktop && typeof desktop[name] === "function" ? (...values) => desktop[name](...values) : null;
}

// Sends the report unless it repeats the last one; a seek is always sent.
export function reportPlayback(seeked = false) {
  const send = desktopMethod("ReportPlayback");
  const player = audio();
  if (!send || !player) return;
  const modes = { shuffle: state.shuffle, repeat: state.repeat, repeatOne: state.repeatOne, stopped: state.stopped };
  const report = playbackReport(player, modes, { position: currentPosition(player), seeked });
  if (!seeked && sameReport(report, lastReport)) return;
  lastReport = report;
  try {
    Promise.resolve(send(...report)).catch(() => {});
  } catch {
    // Reports are fire-and-forget; the next one carries the whole state again.
  }
}

// A request of the media controls: ["play"], ["pause"], ["stop"], ["seek",
// seconds], ["volume", 0 to 1], ["rate", rate], ["shuffle", flag] or
// ["repeat", "off" | "all" | "one"] (a flag stands for the queue or off).
// Anything else, or an unusable value, is ignored.
export function mediaCommand(action, value) {
  const player = audio();
  switch (action) {
    case "play":
      if (state.selected && !isPlaying() && !isWaiting()) play();
      break;
    case "pause":
      if (isPlaying() || isWaiting()) pausePlayback();
      break;
    case "stop":
      if (state.selected && !state.stopped) stopPlayback();
      break;
    case "seek": {
      const target = state.selected ? seekTarget(value, player.duration) : null;
      if (target !== null) seek(target);
      break;
    }
    case "volume": {
      const volume = acceptedVolume(value);
      if (volume === null) break;
      byId("volume").value = String(volume);
      setVolume(volume);
      break;
    }
    case "rate": {
      const rate = acceptedRate(value);
      // The default rate too, so that the next song keeps the rate.
      if (rate !== null) player.defaultPlaybackRate = player.playbackRate = rate;
      break;
    }
    case "shuffle":
      if (typeof value === "boolean" && value !== state.shuffle) toggleShuffle();
      break;
    case "repeat":
      if (typeof value === "boolean") {
        // Asking for what is already so changes nothing.
        if (value !== state.repeat) setRepeat(value ? "all" : "off");
      } else if (typeof value === "string" && value !== repeatMode()) {
        setRepeat(value);
      }
      break;
    default:
      break;
  }
}

// The song's details for the controls beyond its title and artist (album,
// album artist, numbers, genre, address): the host finds a library song's
// itself; an online song's album and stream address come from here.
export function reportSong() {
  const send = desktopMethod("ReportSong");
  const song = state.selected;
  if (!send || !song) return;
  try {
    const text = (value) => (typeof value === "string" ? value : "");
    // The title and artist are the floating player's, which the controls show.
    Promise.resolve(send(String(song.id), text(song.title), text(song.artist), text(song.album), isOnline(song) ? song.stream : ""))
      .catch(() => {});
  } catch {
    // Reports are fire-and-forget.
  }
}

// Tells the host whether to notify on a song change; at start and on a change of the box.
export function updateSongNotifications() {
  const send = desktopMethod("SetSongNotifications");
  if (!send) return;
  try {
    Promise.resolve(send(Boolean(state.notifications))).catch(() => {});
  } catch {
    // The notification is optional.
  }
}

export function showSongNotificationsSetting() {
  const box = byId("song-notifications");
  if (box) box.checked = Boolean(state.notifications);
}

export function wireMediaControls() {
  const player = audio();
  const changes = [
    "play", "pause", "playing", "waiting", "ratechange", "volumechange", "durationchange", "loadedmetadata", "emptied",
  ];
  for (const name of changes) player.addEventListener(name, () => reportPlayback());
  player.addEventListener("seeked", () => reportPlayback(true));
  const box = byId("song-notifications");
  box?.addEventListener("change", () => {
    state.notifications = box.checked;
    updateSongNotifications();
    savePreferences();
  });
}

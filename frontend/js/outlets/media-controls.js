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
import { state } from "../model/state.js";
import { currentPosition, savePreferences } from "../model/storage.js";
import {
  audio, isPlaying, isWaiting, pausePlayback, play, seek, setVolume, toggleRepeat, toggleShuffle,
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
  const report = playbackReport(player, state, { position: currentPosition(player), seeked });
  if (!seeked && sameReport(report, lastReport)) return;
  lastReport = report;
  try {
    Promise.resolve(send(...report)).catch(() => {});
  } catch {
    // Reports are fire-and-forget; the next one carries the whole state again.
  }
}

// A request of the media controls: ["play"], ["pause"], ["seek", seconds],
// ["volume", 0 to 1], ["rate", rate], ["shuffle", flag] or ["repeat", flag].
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
      if (typeof value === "boolean" && value !== state.repeat) toggleRepeat();
      break;
    default:
      break;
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

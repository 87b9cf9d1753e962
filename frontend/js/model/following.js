// What the host's player is told beyond the song that plays: the song that
// follows (so that it can go on into it without a gap, or crossfade into it)
// and the loudness mode of each song. It runs after every change of the
// queue, the modes or the choice ("playback") and of the play state
// ("playing", which follows a reload) and tells the host only when the
// answer changed. In a plain browser, where the page's own audio
// element plays, there is nobody to tell.
import { audioPlayer, playsInHost, localSource } from "../platform/player.js";
import { isOnline, isUnavailable } from "../pure/catalogue-songs.js";
import { normalisationFor, transitionTo, upcomingId } from "../pure/next-song.js";
import { state, songForID } from "./state.js";
import { detailsFor } from "./details.js";
import { plannedSource } from "./online-streams.js";

let told = "";

function queueSongs() {
  return state.queue.map(songForID).filter((song) => song);
}

// The loudness mode `song` plays with under the listener's setting.
export function normalisationOf(song) {
  const setting = state.playbackSettings ? state.playbackSettings.normalisation : "off";
  if (setting !== "automatic" || !song) return setting === "automatic" ? "track" : setting;
  return normalisationFor(setting, { queueSongs: queueSongs(), shuffle: state.shuffle }, detailsFor);
}

// The address the host is given for a song that follows, and names again
// when it goes on into it: an online song's first address, without
// starting its run of attempts.
export function followingAddress(song) {
  return isOnline(song) ? plannedSource(song) : localSource(song);
}

// The song the current one's end leads to, or null.
export function upcomingSong() {
  const id = upcomingId(
    { queue: state.queue, selectedId: state.selected && state.selected.id, repeat: state.repeat, repeatOne: state.repeatOne },
    (candidate) => {
      const song = songForID(candidate);
      return Boolean(song) && !isUnavailable(song);
    },
  );
  return id ? songForID(id) : null;
}

export function announceNext() {
  if (!playsInHost()) return;
  const current = state.selected;
  const next = current && !state.sourceDeferred ? upcomingSong() : null;
  const settings = state.playbackSettings || { crossfade: 0 };
  const address = next ? followingAddress(next) : "";
  const transition = next ? transitionTo(current, next, { crossfade: settings.crossfade, shuffle: state.shuffle }, detailsFor) : "";
  const normalisation = next ? normalisationOf(next) : "off";
  const player = audioPlayer();
  // A new load makes the host forget what followed: its serial is part of what was said.
  const said = JSON.stringify([player.serial, current && current.id, address, transition, normalisation]);
  if (said === told) return;
  told = said;
  player.next(address, transition, normalisation);
}

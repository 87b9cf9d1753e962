// The page's playback report for the desktop's media controls, in the order
// the host's ReportPlayback takes it: position, duration, rate, volume,
// playing, shuffle, repeat (the queue or the song), seeked, repeat the song
// alone, stopped. The host accepts only finite numbers and
// booleans, so an unknown duration (NaN, or Infinity for a live stream) is
// sent as 0, which the controls read as "length unknown".

function finite(value, fallback) {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

// `player` holds currentTime, duration, playbackRate, volume and paused, as
// the audio element does; `position` overrides the element's time (a seek
// still waiting for the song's metadata).
export function playbackReport(player, modes, { position, seeked = false } = {}) {
  return [
    Math.max(0, finite(position ?? player.currentTime, 0)),
    Math.max(0, finite(player.duration, 0)),
    finite(player.playbackRate, 1),
    finite(player.volume, 1),
    !player.paused,
    Boolean(modes.shuffle),
    Boolean(modes.repeat),
    Boolean(seeked),
    Boolean(modes.repeatOne),
    Boolean(modes.stopped),
  ];
}

export function sameReport(first, second) {
  return Boolean(first && second) && first.length === second.length && first.every((value, index) => value === second[index]);
}

// A requested rate the player offers (the host asks only for these).
export const minimumRate = 0.5;
export const maximumRate = 2;

export function acceptedRate(rate) {
  return typeof rate === "number" && rate >= minimumRate && rate <= maximumRate ? rate : null;
}

// A requested volume clamped into 0 to 1, or null when it is no number.
export function acceptedVolume(volume) {
  return typeof volume === "number" && Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : null;
}

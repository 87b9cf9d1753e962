// Playback times as the deck shows them: minutes and two-digit seconds, with
// no hour field, so an hour-long song reads 62:05.
export function formatTime(value) {
  const seconds = Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
  const minutes = Math.floor(seconds / 60);
  return `${minutes}:${String(seconds % 60).padStart(2, "0")}`;
}

// The window's title follows the song: "Title — Artist" (just the title when
// the song names no artist) while a song is loaded, "Orvina" otherwise. The
// shell mirrors the page's title onto the native window.
import { state } from "../model/state.js";

export const idleTitle = "Orvina";

export function windowTitle(song) {
  if (!song) return idleTitle;
  const title = typeof song.title === "string" ? song.title.trim() : "";
  const artist = typeof song.artist === "string" ? song.artist.trim() : "";
  if (!title) return artist || idleTitle;
  return artist ? `${title} — ${artist}` : title;
}

export function updateWindowTitle() {
  const title = windowTitle(state.selected);
  if (document.title !== title) document.title = title;
}

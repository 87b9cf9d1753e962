// The rows and labels that the home view and the online results share.
import { state } from "../model/state.js";
import { cover } from "./cover.js";

export function playLabel(song) {
  return "Play " + song.title + " by " + song.artist;
}

export function isCurrent(song) {
  return Boolean(state.selected) && state.selected.id === song.id;
}

// A "From your library" or online-result row: a "pick" button with a small
// cover, title and artist.
export function songRow(song, onPick) {
  const row = document.createElement("div");
  row.className = isCurrent(song) ? "track-row is-current" : "track-row";
  row.dataset.track = song.id;
  const pick = document.createElement("button");
  pick.type = "button";
  pick.className = "pick";
  pick.setAttribute("aria-label", playLabel(song));
  const text = document.createElement("span");
  text.className = "text";
  const title = document.createElement("strong");
  title.textContent = song.title;
  const artist = document.createElement("small");
  artist.textContent = song.artist;
  text.append(title, artist);
  pick.append(cover(song, true), text);
  pick.addEventListener("click", onPick);
  row.append(pick);
  return row;
}

// The rows and labels that the home view and the online results share.
import { isPreview, isUnavailable } from "../pure/catalogue-songs.js";
import { state } from "../model/state.js";
import { cover } from "./cover.js";

// A saved online song that no configured service can play stays in its
// queue or playlist, dimmed and labelled, and its button says so.
export function markAvailability(row, song, button = row.querySelector("button")) {
  if (!isUnavailable(song)) return;
  row.classList.add("is-unavailable");
  row.title = "Unavailable with the online music service in use";
  if (button) {
    button.setAttribute("aria-disabled", "true");
    button.setAttribute("aria-label", song.title + " by " + song.artist + ", unavailable");
  }
}

export function playLabel(song) {
  return (isPreview(song) ? "Play a preview of " : "Play ") + song.title + " by " + song.artist;
}

// A gated song offers its 30-second preview, and says so beside its title.
export function previewMark(song) {
  if (!isPreview(song)) return null;
  const mark = document.createElement("span");
  mark.className = "preview-mark";
  mark.textContent = "Preview";
  mark.title = "Only a 30-second preview plays: the whole song is for its supporters on Audius";
  return mark;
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
  const mark = previewMark(song);
  if (mark) title.prepend(mark, " ");
  const artist = document.createElement("small");
  artist.textContent = song.artist;
  text.append(title, artist);
  pick.append(cover(song, true), text);
  pick.addEventListener("click", onPick);
  row.append(pick);
  markAvailability(row, song, pick);
  return row;
}

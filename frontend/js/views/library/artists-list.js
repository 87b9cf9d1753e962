// The Artists list: a row per artist (an initial, the name and how many
// songs), drawn through a virtual list.
import { byId, element } from "../../platform/dom.js";
import { virtualList } from "../virtual-list.js";
import { moreButton } from "./more-button.js";

// The artist each drawn row stands for, as { kind: "artist", group }.
const rowArtists = new WeakMap();
let artistList = null;

export function artistOfRow(row) {
  return rowArtists.get(row);
}

function artistRow(artist) {
  const row = element("div", "artist-row");
  row.setAttribute("role", "listitem");
  const open = element("button", "artist-open");
  open.type = "button";
  open.setAttribute("aria-label", `Open ${artist.name}`);
  const initial = element("span", "artist-initial", (artist.sortName || artist.name).charAt(0).toUpperCase());
  initial.setAttribute("aria-hidden", "true");
  const text = element("span", "text");
  const count = artist.songs.length;
  text.append(element("strong", "", artist.name), element("small", "", `${count} ${count === 1 ? "song" : "songs"}`));
  open.append(initial, text);
  row.append(open, moreButton(`More actions for ${artist.name}`));
  rowArtists.set(row, { kind: "artist", group: artist });
  return row;
}

export function artistRowsList() {
  artistList ??= virtualList(byId("artists"), artistRow);
  return artistList;
}

export function drawArtists(artists) {
  artistRowsList().setItems(artists, true);
}

// Empties the list while another one shows.
export function clearArtists() {
  if (artistList) artistRowsList().setItems([]);
}

// The Albums grid: a card per album (its cover, title, artist and years),
// as many across as fit, drawn a row of cards at a time through a virtual
// list. The artist page's strip of albums uses the same cards.
import { byId, element } from "../../platform/dom.js";
import { albumYears } from "../../pure/browse.js";
import { cover } from "../cover.js";
import { virtualList } from "../virtual-list.js";
import { moreButton } from "./more-button.js";

// The album each drawn card stands for, as { kind: "album", group }.
const cardAlbums = new WeakMap();
let albumList = null;
let albumsPerRow = 0;

export function albumOfCard(card) {
  return cardAlbums.get(card);
}

export function albumCard(album) {
  const card = element("div", "album-card");
  card.setAttribute("role", "listitem");
  const open = element("button", "album-open");
  open.type = "button";
  open.setAttribute("aria-label", `Open ${album.title} by ${album.artist}`);
  // Two lines of the title, then an ellipsis; the tooltip has it whole.
  open.title = album.title;
  const text = element("span", "text");
  text.append(
    element("strong", "", album.title),
    element("small", "", [album.artist, albumYears(album)].filter((part) => part).join(" · ")),
  );
  const picture = cover(album.cover);
  // Cards far down the grid are not drawn; those drawn load as they come into view.
  const image = picture.querySelector("img");
  if (image) image.loading = "lazy";
  open.append(picture, text);
  card.append(open, moreButton(`More actions for ${album.title}`));
  cardAlbums.set(card, { kind: "album", group: album });
  return card;
}

function albumRow(albums) {
  const row = element("div", "album-row");
  row.append(...albums.map(albumCard));
  return row;
}

export function albumGrid() {
  // A row of cards is about a cover and two lines of text tall.
  albumList ??= virtualList(byId("albums"), albumRow, { assumedHeight: 250 });
  return albumList;
}

// How many album cards fit across the grid; the grid's rows hold that many.
function cardsPerRow() {
  const width = byId("albums").clientWidth || byId("library-view").clientWidth || 800;
  return Math.max(1, Math.floor((width + 16) / (172 + 16)));
}

// How many cards across the grid was last dealt with.
export function cardsAcross() {
  return albumsPerRow;
}

// Whether a new width fits another number of cards across than were dealt.
export function cardsAcrossChanged() {
  return cardsPerRow() !== albumsPerRow;
}

function chunk(items, size) {
  const rows = [];
  for (let index = 0; index < items.length; index += size) rows.push(items.slice(index, index + size));
  return rows;
}

export function drawAlbums(albums) {
  albumsPerRow = cardsPerRow();
  byId("albums").style.setProperty("--cards", String(albumsPerRow));
  albumGrid().setItems(chunk(albums, albumsPerRow), true);
}

// Empties the grid while another list shows.
export function clearAlbums() {
  if (albumList) albumGrid().setItems([]);
}

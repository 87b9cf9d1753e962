// The page of one album (its cover, title, artist, year and song count) or
// one artist (name, album and song counts, the strip of its albums), above
// the table of its songs, with the way back to the list.
import { byId } from "../../platform/dom.js";
import { albumYears, groupAlbums } from "../../pure/browse.js";
import { state } from "../../model/state.js";
import { detailsFor } from "../../model/details.js";
import { openedAlbum, openedArtist, libraryRevision, detailsRevision } from "../../model/browse-cache.js";
import { cover } from "../cover.js";
import { albumCard } from "./albums-grid.js";

// What the album or artist page was last drawn for; a redraw for the same
// album keeps its cover and cards as they are.
let drawnPage = "";
// The album or artist the page shows ({ kind, group }), which its head's
// menu acts on; null while no page shows.
let pageTarget = null;

export function pageGroup() {
  return pageTarget;
}

// Draws the page for `kind` ("album" or "artist"; any other kind hides it);
// gives what it shows, or null when that album or artist is gone.
export function renderBrowsePage(kind) {
  pageTarget = drawPage(kind);
  return pageTarget;
}

function drawPage(kind) {
  const page = byId("browse-page");
  page.hidden = kind !== "album" && kind !== "artist";
  if (page.hidden) {
    drawnPage = "";
    return null;
  }
  const stamp = [kind, state.browse[kind], libraryRevision(), detailsRevision()].join("\u0001");
  const unchanged = stamp === drawnPage;
  drawnPage = stamp;
  const strip = byId("artist-albums");
  if (kind === "album") {
    const album = openedAlbum(state.browse.album);
    page.hidden = !album;
    if (!album) return null;
    byId("browse-back").textContent = "‹ Albums";
    byId("browse-page-title").textContent = album.title;
    const count = album.songs.length;
    byId("browse-page-info").textContent = [album.artist, albumYears(album), `${count} ${count === 1 ? "song" : "songs"}`]
      .filter((part) => part).join(" · ");
    if (!unchanged) byId("browse-page-cover").replaceChildren(cover(album.cover));
    byId("browse-page-cover").hidden = false;
    strip.hidden = true;
    strip.replaceChildren();
    return { kind: "album", group: album };
  }
  const artist = openedArtist(state.browse.artist);
  page.hidden = !artist;
  if (!artist) return null;
  const albums = groupAlbums(artist.songs.filter((song) => song.album), detailsFor);
  byId("browse-back").textContent = "‹ Artists";
  byId("browse-page-title").textContent = artist.name;
  const count = artist.songs.length;
  byId("browse-page-info").textContent = [
    albums.length ? `${albums.length} ${albums.length === 1 ? "album" : "albums"}` : "",
    `${count} ${count === 1 ? "song" : "songs"}`,
  ].filter((part) => part).join(" · ");
  byId("browse-page-cover").hidden = true;
  strip.hidden = albums.length === 0;
  if (!unchanged) strip.replaceChildren(...albums.map(albumCard));
  return { kind: "artist", group: artist };
}

// What the library view shows now: whether the page is searching (while the
// search box holds more than white space, the search covers the whole
// library and overrides the chosen view), the playlist or smart list in
// view, which of the view's pages is open, and the songs or the albums or
// artists it lists.
import { byId } from "../../platform/dom.js";
import { albumOrder } from "../../pure/browse.js";
import { smartListFor } from "../../pure/smart-lists.js";
import { state } from "../../model/state.js";
import { detailsFor } from "../../model/details.js";
import { playlistSongs } from "../../model/library.js";
import {
  filterSongs, sortedLibrary, openedAlbum, openedArtist, artistSongsInAlbumOrder, albumsFound, artistsFound,
} from "../../model/browse-cache.js";

export function searchText() {
  return byId("search").value;
}

export function isSearching() {
  return searchText().trim() !== "";
}

// The view the listener sees, as the key that status messages belong to: a
// message raised for one playlist goes when another one is opened.
export function viewScope() {
  if (isSearching()) return "search";
  if (state.currentView !== "library") return state.currentView;
  return state.activeList ? `library:${state.activeList}` : "library";
}

// The playlist or smart list shown in the library view; a search always
// covers the whole library instead.
export function listInView() {
  if (isSearching() || !state.activeList) return null;
  return smartListFor(state.activeList) || state.lists.find((list) => list.id === state.activeList) || null;
}

// A playlist of the listener's own, which can be edited.
export function playlistInView() {
  const list = listInView();
  return list && !list.smart ? list : null;
}

export function smartListInView() {
  const list = listInView();
  return Boolean(list && list.smart);
}

// Songs can be dragged into another order in a playlist shown whole.
export function canReorder() {
  return Boolean(playlistInView()) && byId("playlist-filter").value.trim() === "";
}

// What the library view shows: a playlist's songs, the Songs table, the
// Albums grid or an album, the Artists list or an artist.
export function kindInView() {
  if (listInView()) return "playlist";
  const { tab, album, artist } = state.browse;
  if (tab === "albums") return album && !isSearching() ? "album" : "albums";
  if (tab === "artists") return artist && !isSearching() ? "artist" : "artists";
  return "songs";
}

// The songs the library view shows now, in their order; in the Albums and
// Artists lists, the songs of the albums or artists shown. The Songs table
// (and search results) follow the chosen sort; a playlist keeps its own
// order, an album and an artist their albums' order.
export function visibleTracks() {
  const list = listInView();
  const kind = kindInView();
  if (kind === "playlist") return filterSongs(playlistSongs(list), byId("playlist-filter").value);
  if (kind === "songs") return sortedLibrary(searchText(), state.browse.sort);
  if (kind === "album") {
    const album = openedAlbum(state.browse.album);
    return album ? album.songs : [];
  }
  if (kind === "artist") {
    const artist = openedArtist(state.browse.artist);
    return artist ? artistSongsInAlbumOrder(artist) : [];
  }
  const groups = visibleGroups(kind);
  return kind === "albums" ? groups.flatMap((album) => albumOrder(album.songs, detailsFor)) : groups.flatMap((artist) => artist.songs);
}

// The albums ("albums") or artists ("artists") the grid or the list shows.
export function visibleGroups(kind) {
  const text = searchText();
  return kind === "albums" ? albumsFound(text) : artistsFound(text);
}

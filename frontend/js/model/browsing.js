// What the listener chose to look at: the home or the library view, the
// playlist shown in the library view, and the library's browsing (Songs,
// Albums or Artists, the open album or artist, the Songs table's sort).
// Each change announces "view" or "browse". The browsing is saved with the
// preferences a moment after it changes, so that a click draws first; a
// pending save is written when the page goes away.
import { state, changed } from "./state.js";
import { savePreferences } from "./storage.js";

export function setCurrentView(view) {
  state.currentView = view;
  changed("view");
}

// The playlist or smart list in the library view; "" is all songs.
export function setActiveList(id) {
  state.activeList = id;
  changed("browse");
}

// Songs, Albums or Artists; choosing the tab already shown goes back from
// its album or artist to the whole list.
export function browseTab(tab) {
  if (state.browse.tab === tab) {
    state.browse.album = null;
    state.browse.artist = null;
  }
  state.browse.tab = tab;
  changed("browse");
}

export function browseAlbum(key) {
  state.browse.tab = "albums";
  state.browse.album = key;
  changed("browse");
}

export function browseArtist(key) {
  state.browse.tab = "artists";
  state.browse.artist = key;
  changed("browse");
}

// The album or artist ("album" or "artist") whose page is gone: its list shows.
export function forgetPage(kind) {
  state.browse[kind] = null;
  changed("browse");
}

// The Songs table's sort by a column: a new column sorts ascending, the same
// column again reverses, a third time goes back to library order.
export function nextSort(key) {
  const sort = state.browse.sort;
  if (!sort || sort.key !== key) state.browse.sort = { key, reverse: false };
  else if (!sort.reverse) state.browse.sort = { key, reverse: true };
  else state.browse.sort = null;
  changed("browse");
}

let saveTimer = null;

export function saveBrowsingSoon() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(flushBrowsing, 250);
}

export function flushBrowsing() {
  if (saveTimer === null) return;
  clearTimeout(saveTimer);
  saveTimer = null;
  savePreferences();
}

// Moving about the library view: the Songs, Albums and Artists tabs, an
// album's or an artist's page, "Go to album" and "Go to artist" from a menu,
// and the Songs table's sort.
import { byId } from "../../platform/dom.js";
import { isSortColumn } from "../../pure/browse.js";
import { state } from "../../model/state.js";
import {
  setActiveList, browseTab, browseAlbum, browseArtist, nextSort, saveBrowsingSoon,
} from "../../model/browsing.js";
import { closeMenu } from "../context-menu.js";
import { searchCatalogue } from "../online-results.js";
import { kindInView } from "./in-view.js";
import { renderTracks } from "./render.js";
import { showView } from "./view-switch.js";

const tabs = ["songs", "albums", "artists"];

// Switches between Songs, Albums and Artists; choosing the tab already
// shown goes back from its album or artist to the whole list.
export function chooseTab(tab) {
  if (!tabs.includes(tab)) return;
  browseTab(tab);
  openBrowse();
}

function openBrowse() {
  closeMenu(false);
  if (state.activeList) {
    setActiveList("");
    byId("playlists").value = "";
  }
  renderTracks();
  window.scrollTo(0, 0);
  const main = document.querySelector("main");
  if (main) main.scrollTop = 0;
  saveBrowsingSoon();
}

export function openAlbum(key) {
  browseAlbum(key);
  openBrowse();
}

export function openArtist(key) {
  browseArtist(key);
  openBrowse();
}

// "Go to album" and "Go to artist" leave a search and the home view.
export function goTo(open, key) {
  byId("search").value = "";
  showView("library");
  open(key);
  searchCatalogue();
}

// Header clicks: a new column sorts ascending, the same column again
// reverses, a third click goes back to the natural order.
export function sortBy(key) {
  if (!isSortColumn(key) || kindInView() !== "songs") return;
  nextSort(key);
  renderTracks();
  saveBrowsingSoon();
}

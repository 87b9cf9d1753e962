// Where a menu opens and on what: a right click, the Menu key (or
// Shift+F10) or a "…" button on a song row, an album card, an artist row,
// an album's or artist's page head or a row of the queue dialog opens that
// item's menu. The web view's own menu (Back, Reload, Inspect…) never shows;
// text fields keep theirs for cut, copy and paste.
import { byId } from "../../platform/dom.js";
import { songForID } from "../../model/state.js";
import { shownOnlineSong } from "../../model/catalogue.js";
import { openMenu } from "../context-menu.js";
import { queueSongMenu } from "../queue-menu.js";
import { songMenu, groupMenu } from "./song-menu.js";
import { shownSongs } from "./shown.js";
import { songsForRow } from "./selection.js";
import { songOfRow, songList } from "./songs-table.js";
import { albumOfCard } from "./albums-grid.js";
import { artistOfRow } from "./artists-list.js";
import { pageGroup } from "./browse-page.js";

// The last time a key opened the menu, so that the context menu event the
// same key sends does not open it again at the pointer.
let keyMenuAt = -Infinity;

// What a menu opened on `node` acts on, or null outside songs, albums and artists.
function menuTarget(node) {
  if (!(node instanceof Element)) return null;
  const card = node.closest(".album-card, .artist-row");
  const group = card && (albumOfCard(card) ?? artistOfRow(card));
  if (group) return groupMenu(group);
  if (node.closest("#browse-page .browse-page-head") && pageGroup()) return groupMenu(pageGroup());
  const queued = node.closest("#queue-tracks .queue-row[data-key]");
  if (queued) {
    const song = songForID(queued.dataset.key);
    return song ? queueSongMenu(song) : null;
  }
  const row = node.closest(".track-row[data-track]");
  if (!row) return null;
  // Online songs shown but not yet played (home, results, an artist's page) have menus too.
  const song = songOfRow(row) || songForID(row.dataset.track) || shownOnlineSong(row.dataset.track);
  if (!song) return null;
  const index = byId("tracks").contains(row) ? songList().indexOf(row) : -1;
  return songMenu(songsForRow(song, index), null, index >= 0 ? shownSongs() : null);
}

function isTextField(node) {
  if (!(node instanceof Element)) return false;
  if (node instanceof HTMLElement && node.isContentEditable) return true;
  if (node.closest("textarea")) return true;
  const input = node.closest("input");
  return Boolean(input) && ["text", "search", "url", "email", "password", "number", "tel"].includes(input.type);
}

export function contextMenuRequested(event) {
  if (isTextField(event.target)) return;
  event.preventDefault();
  if (performance.now() - keyMenuAt < 500) return;
  const entries = menuTarget(event.target);
  if (entries) openMenu(entries, { x: event.clientX, y: event.clientY, from: event.target });
}

function openMenuByKey(event) {
  const target = event.target instanceof Element ? event.target : null;
  const entries = target && menuTarget(target);
  if (!entries) return false;
  keyMenuAt = performance.now();
  const anchorNode = target.closest(".track-row, .queue-row, .album-card, .artist-row, .browse-page-head") || target;
  openMenu(entries, { anchor: anchorNode.querySelector("button") || anchorNode, keyboard: true });
  return true;
}

export function menuKeyPressed(event) {
  const menuKey = event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
  if (!menuKey || isTextField(event.target)) return;
  if (openMenuByKey(event)) event.preventDefault();
}

// A click on a "…" button; gives whether it opened a menu.
export function moreClicked(event) {
  const button = event.target.closest && event.target.closest("button.more");
  if (!button) return false;
  const entries = menuTarget(button);
  if (!entries) return false;
  openMenu(entries, { anchor: button, keyboard: event.detail === 0 });
  return true;
}

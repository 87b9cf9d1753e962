// Connects the library view's controls to what they do: the table's rows
// (play, select, remove, drag into another order), the cards and rows of
// the Albums and Artists lists, the tabs, the header, the menus, "Play all",
// the playlist selector and filter, the search box and the navigation.
import { byId } from "../../platform/dom.js";
import { status } from "../../platform/status.js";
import { state } from "../../model/state.js";
import { playSelection } from "../../model/playback.js";
import { movePlaylistSong, removeFromPlaylist } from "../../model/library.js";
import { flushBrowsing } from "../../model/browsing.js";
import { reorderable } from "../reorder.js";
import { canReorder, playlistInView, visibleTracks } from "./in-view.js";
import { shownSongs } from "./shown.js";
import { selectRow } from "./selection.js";
import { songOfRow, songList } from "./songs-table.js";
import { albumOfCard, cardsAcrossChanged } from "./albums-grid.js";
import { artistOfRow } from "./artists-list.js";
import { renderTracks } from "./render.js";
import { playlistChosen } from "./playlist-selector.js";
import { navigate, searchChanged } from "./view-switch.js";
import { chooseTab, openAlbum, openArtist, sortBy } from "./navigation.js";
import { contextMenuRequested, menuKeyPressed, moreClicked } from "./menu-requests.js";
import { confirmRemoval, removeConfirmed } from "./removal.js";
import { rowKeyPressed, groupKeyPressed } from "./keyboard.js";

function rowClicked(event) {
  if (moreClicked(event)) return;
  const button = event.target.closest("button");
  const row = button && button.closest(".track-row");
  const song = row && songOfRow(row);
  if (!song) return;
  if (button.classList.contains("pick")) {
    const index = songList().indexOf(row);
    if (event.shiftKey || event.ctrlKey || event.metaKey) {
      selectRow(index, { toggle: event.ctrlKey || event.metaKey, extend: event.shiftKey });
      return;
    }
    selectRow(index);
    playSelection(song, shownSongs());
  } else if (button.classList.contains("remove")) {
    const list = playlistInView();
    if (list) {
      removeFromPlaylist(list.id, [song.id]);
      status(`Removed from ${list.name}.`);
    } else {
      confirmRemoval(song);
    }
  }
}

function groupClicked(event) {
  if (moreClicked(event)) return;
  const button = event.target.closest && event.target.closest("button.album-open, button.artist-open");
  const holder = button && button.closest(".album-card, .artist-row");
  const target = holder && (albumOfCard(holder) ?? artistOfRow(holder));
  if (!target) return;
  if (target.kind === "album") openAlbum(target.group.key);
  else openArtist(target.group.key);
}

// Moves a song of the playlist in view from one shown place to another.
function moveShownSong(from, to) {
  const list = playlistInView();
  const rows = shownSongs();
  if (!list || from === to || !rows[from] || !rows[to]) return;
  movePlaylistSong(list.id, rows[from].id, rows[to].id, to > from);
}

function playAll() {
  const songs = visibleTracks();
  if (songs.length) playSelection(songs[0], songs);
}

// The album grid holds as many cards across as fit; a new width re-deals them.
function windowResized() {
  if (byId("albums").hidden || !cardsAcrossChanged()) return;
  renderTracks();
}

export function wireLibrary() {
  byId("tracks").addEventListener("click", rowClicked);
  byId("tracks").addEventListener("keydown", rowKeyPressed);
  byId("albums").addEventListener("click", groupClicked);
  byId("artists").addEventListener("click", groupClicked);
  byId("albums").addEventListener("keydown", groupKeyPressed);
  byId("artists").addEventListener("keydown", groupKeyPressed);
  byId("artist-albums").addEventListener("click", groupClicked);
  byId("browse-more").addEventListener("click", moreClicked);
  byId("queue-tracks").addEventListener("click", moreClicked);
  byId("browse-play").addEventListener("click", playAll);
  byId("browse-back").addEventListener("click", () => chooseTab(state.browse.tab));
  byId("browse-tabs").addEventListener("click", (event) => {
    const button = event.target.closest && event.target.closest("button[data-tab]");
    if (button) chooseTab(button.dataset.tab);
  });
  byId("song-header").addEventListener("click", (event) => {
    const button = event.target.closest && event.target.closest("button[data-sort]");
    if (button) sortBy(button.dataset.sort);
  });
  document.addEventListener("contextmenu", contextMenuRequested);
  document.addEventListener("keydown", menuKeyPressed);
  window.addEventListener("resize", windowResized);
  window.addEventListener("pagehide", flushBrowsing);
  byId("remove-track").addEventListener("click", removeConfirmed);
  byId("play-list").addEventListener("click", playAll);
  byId("playlists").addEventListener("change", playlistChosen);
  byId("playlist-filter").addEventListener("input", renderTracks);
  reorderable(byId("tracks"), {
    indexOf: (row) => (canReorder() ? songList().indexOf(row) : -1),
    move: moveShownSong,
    reveal: (index) => songList().reveal(index),
  });
  byId("search").addEventListener("input", searchChanged);
  byId("nav-home").addEventListener("click", () => navigate("home"));
  byId("nav-library").addEventListener("click", () => navigate("library"));
  byId("open-library").addEventListener("click", () => navigate("library"));
  document.querySelector("a.brand").addEventListener("click", (event) => {
    event.preventDefault();
    navigate("home");
  });
  byId("nav-search").addEventListener("click", () => {
    const box = byId("search");
    box.focus();
    box.select();
  });
  // Buttons that name a dialog in data-cancel close it; they carry type
  // "button", so they close even while a required field is empty.
  document.addEventListener("click", (event) => {
    const button = event.target.closest && event.target.closest("button[data-cancel]");
    if (!button) return;
    const dialog = byId(button.dataset.cancel);
    if (dialog && dialog.open) dialog.close();
  });
}

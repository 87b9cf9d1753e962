// The home view: the featured song, the grid of cards, the "From your
// library" rows and the line about the live refresh, all drawn from the
// home selection in the state.
import { byId } from "../platform/dom.js";
import { bridge } from "../platform/bridge.js";
import { state, librarySongs, firstLibrarySongs } from "../model/state.js";
import { refreshHome } from "../model/catalogue.js";
import { playSelection } from "../model/playback.js";
import { icon } from "./icons.js";
import { cover } from "./cover.js";
import { addFolder, addMusic } from "./import-view.js";
import { isCurrent, playLabel, previewMark, songRow } from "./song-row.js";

const homeCards = 12;
const homeLibraryRows = 5;
const placeholderCount = 6;

function homeCard(song, selection) {
  const card = document.createElement("button");
  card.type = "button";
  card.className = isCurrent(song) ? "music-card is-current" : "music-card";
  card.dataset.track = song.id;
  card.setAttribute("aria-label", playLabel(song));
  card.title = song.title + " · " + song.artist;
  const badge = document.createElement("span");
  badge.className = "card-play";
  badge.setAttribute("aria-hidden", "true");
  badge.innerHTML = icon("play");
  const title = document.createElement("strong");
  title.textContent = song.title;
  const mark = previewMark(song);
  if (mark) title.prepend(mark, " ");
  const artist = document.createElement("small");
  artist.textContent = song.artist;
  card.append(cover(song), badge, title, artist);
  card.addEventListener("click", () => playSelection(song, selection));
  return card;
}

function renderFeatured(featured) {
  const area = byId("featured");
  if (!area) return;
  if (!featured) {
    area.hidden = true;
    return;
  }
  area.hidden = false;
  // An unchanged hero is left alone so its pictures do not flash on every redraw.
  if (area.dataset.track === featured.id && area.dataset.cover === featured.cover) return;
  area.dataset.track = featured.id;
  area.dataset.cover = featured.cover;
  area.classList.toggle("is-current", isCurrent(featured));
  area.querySelector(".featured-cover")?.replaceChildren(cover(featured));
  area.querySelector(".featured-wash")?.replaceChildren(cover(featured));
  byId("featured-title").textContent = featured.title;
  byId("featured-artist").textContent = featured.artist;
  byId("featured-play").setAttribute("aria-label", playLabel(featured));
}

function renderCards(selection) {
  const grid = byId("home-tracks");
  if (!grid) return;
  if (selection.length === 0 && state.homeLoading) {
    const blocks = [];
    for (let count = 0; count < placeholderCount; count += 1) {
      const block = document.createElement("div");
      block.className = "music-placeholder";
      block.setAttribute("aria-hidden", "true");
      blocks.push(block);
    }
    grid.replaceChildren(...blocks);
    grid.setAttribute("aria-busy", "true");
    return;
  }
  grid.replaceChildren(...selection.slice(1, 1 + homeCards).map((song) => homeCard(song, selection)));
  grid.setAttribute("aria-busy", "false");
}

// The songs the "From your library" rows were drawn for: the library
// changes often while an import runs, mostly further down than these.
let homeLibraryShown = [];

function renderHomeLibrary() {
  const section = byId("home-library");
  const list = byId("home-library-tracks");
  if (!section || !list) return;
  const songs = firstLibrarySongs(homeLibraryRows);
  section.hidden = songs.length === 0;
  const unchanged = songs.length === homeLibraryShown.length && songs.every((song, index) => song === homeLibraryShown[index]);
  if (unchanged && list.childElementCount === songs.length) return;
  homeLibraryShown = songs;
  list.replaceChildren(...songs.map((song) => songRow(song, () => playSelection(song, librarySongs()))));
}

// Sets a text only when it differs, so that a redraw does not make the live
// region announce an unchanged line again.
function setText(node, text) {
  if (node && node.textContent !== text) node.textContent = text;
}

// The "Refresh" button and the status line follow a running live refresh;
// after a failure with nothing to show, the button offers to try again.
function renderRefresh() {
  const button = byId("refresh-home");
  if (button) button.disabled = state.homeLoading;
  setText(button, state.homeLoading ? "Refreshing…" : state.homeFailed ? "Retry" : "Refresh");
  setText(byId("home-status"), state.homeStatus);
}

// A first run invites the listener to add music: shown once the library has
// been read and found empty, and only with a host that can import.
function renderInvitation() {
  const invitation = byId("home-invite");
  if (invitation) invitation.hidden = !(bridge() && state.libraryRead && state.tracks.length === 0);
}

export function renderHome() {
  const selection = state.homeSongs;
  renderInvitation();
  renderRefresh();
  renderFeatured(selection[0]);
  renderCards(selection);
  renderHomeLibrary();
}

export function wireHome() {
  byId("featured-play")?.addEventListener("click", () => {
    if (state.homeSongs.length > 0) playSelection(state.homeSongs[0], state.homeSongs);
  });
  byId("refresh-home")?.addEventListener("click", () => refreshHome());
  byId("home-add-music")?.addEventListener("click", addMusic);
  byId("home-add-folder")?.addEventListener("click", addFolder);
}

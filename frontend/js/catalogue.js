// Online songs on the page: cover pictures, the home view (featured song,
// cards, "From your library") and the online search beside the library filter.
import { catalogueSongs, coverAddresses } from "./catalogue-songs.js";
import { byId } from "./dom.js";
import { state, librarySongs } from "./state.js";
import { bridge } from "./bridge.js";
import { fold } from "./matcher.js";
import { icon } from "./icons.js";
import { playSelection } from "./playback.js";
import { homeKey } from "./storage.js";

export { catalogueSongs } from "./catalogue-songs.js";

const homeCards = 12;
const homeLibraryRows = 5;
const placeholderCount = 6;
const searchDelay = 250;
const searchLimit = 100;

function playLabel(song) {
  return "Play " + song.title + " by " + song.artist;
}

function isCurrent(song) {
  return Boolean(state.selected) && state.selected.id === song.id;
}

function noteIcon(span) {
  // Static markup from the icon table, never data.
  span.innerHTML = icon("note");
}

// A cover picture for a song (or for nothing). A picture that fails to load
// falls back through the mirrors, then to the note icon.
export function cover(track, small = false) {
  const span = document.createElement("span");
  span.className = small ? "cover small" : "cover";
  span.setAttribute("aria-hidden", "true");
  const addresses = coverAddresses(track);
  if (addresses.length === 0) {
    noteIcon(span);
    return span;
  }
  const image = document.createElement("img");
  image.alt = "";
  image.referrerPolicy = "no-referrer";
  image.loading = small ? "lazy" : "eager";
  let index = 0;
  image.addEventListener("error", () => {
    index += 1;
    if (index < addresses.length) image.src = addresses[index];
    else noteIcon(span);
  });
  image.src = addresses[0];
  span.append(image);
  return span;
}

// A library or search row: a "pick" button with a small cover, title and artist.
function songRow(song, onPick) {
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
  const artist = document.createElement("small");
  artist.textContent = song.artist;
  text.append(title, artist);
  pick.append(cover(song, true), text);
  pick.addEventListener("click", onPick);
  row.append(pick);
  return row;
}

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

function renderHomeLibrary() {
  const section = byId("home-library");
  const list = byId("home-library-tracks");
  if (!section || !list) return;
  const songs = librarySongs();
  section.hidden = songs.length === 0;
  list.replaceChildren(
    ...songs.slice(0, homeLibraryRows).map((song) => songRow(song, () => playSelection(song, librarySongs()))),
  );
}

export function renderHome() {
  const selection = state.homeSongs;
  renderFeatured(selection[0]);
  renderCards(selection);
  renderHomeLibrary();
}

// Fills an empty home selection from the seed file shipped with the page.
// Failures are silent: the saved selection, the live refresh and the library remain.
export async function seedHome() {
  if (state.homeSongs.length > 0) return;
  try {
    const response = await fetch("/home-catalogue.json");
    if (!response.ok) return;
    const songs = catalogueSongs(await response.json());
    if (state.homeSongs.length === 0 && songs.length > 0) {
      state.homeSongs = songs;
      renderHome();
    }
  } catch {
    // The seed is optional.
  }
}

function setRefreshing(refreshing) {
  const button = byId("refresh-home");
  if (!button) return;
  button.disabled = refreshing;
  button.textContent = refreshing ? "Refreshing…" : "Refresh";
}

function setHomeStatus(text) {
  const line = byId("home-status");
  if (line) line.textContent = text;
}

// Replaces the home selection with a live one from the discovery service.
export async function refreshHome() {
  if (state.homeLoading) return;
  state.homeLoading = true;
  setRefreshing(true);
  setHomeStatus(state.homeSongs.length === 0 ? "Finding music…" : "");
  renderHome();
  try {
    const desktop = bridge();
    if (!desktop) throw new Error("no bridge");
    const songs = catalogueSongs(await desktop.HomeCatalogue());
    if (songs.length === 0) throw new Error("empty home selection");
    state.homeSongs = songs;
    try {
      localStorage.setItem(homeKey, JSON.stringify(songs));
    } catch {
      // The home record is a cache; the next refresh writes it again.
    }
    setHomeStatus("");
  } catch {
    setHomeStatus(
      state.homeSongs.length > 0
        ? "Live music couldn’t refresh. Showing a saved selection."
        : "Music couldn’t load. Refresh to try again, or open your library.",
    );
  } finally {
    state.homeLoading = false;
    setRefreshing(false);
    renderHome();
  }
}

// Keys of the library songs, so that online results the listener already has are not listed twice.
function libraryKeys() {
  return new Set(librarySongs().map((song) => fold(song.title + "\n" + song.artist)));
}

function showResults(results) {
  const list = byId("catalogue-tracks");
  const keys = libraryKeys();
  const rows = results
    .filter((song) => !keys.has(fold(song.title + "\n" + song.artist)))
    .map((song) => songRow(song, () => playSelection(song, results)));
  list.replaceChildren(...rows);
  byId("catalogue-status").textContent = rows.length > 0 ? "" : "No online matches.";
}

// Starts, restarts or cancels the online search for the search box's text.
// Every trigger raises the revision, so only the latest text's answer is drawn.
export function searchCatalogue() {
  const text = (byId("search")?.value ?? "").trim();
  state.catalogueRevision += 1;
  const revision = state.catalogueRevision;
  clearTimeout(state.catalogueTimer);
  state.catalogueTimer = null;

  const section = byId("catalogue");
  const list = byId("catalogue-tracks");
  if (!section || !list) return;
  section.hidden = text.length < 2;
  list.replaceChildren();
  if (section.hidden) return;
  byId("catalogue-status").textContent = "Searching…";

  state.catalogueTimer = setTimeout(async () => {
    state.catalogueTimer = null;
    try {
      const desktop = bridge();
      const answer = desktop ? await desktop.SearchCatalogue(text.slice(0, searchLimit)) : [];
      if (revision !== state.catalogueRevision) return;
      showResults(catalogueSongs(answer));
    } catch {
      if (revision !== state.catalogueRevision) return;
      byId("catalogue-status").textContent = "Online search is temporarily unavailable.";
    }
  }, searchDelay);
}

export function wireCatalogue() {
  byId("featured-play")?.addEventListener("click", () => {
    if (state.homeSongs.length > 0) playSelection(state.homeSongs[0], state.homeSongs);
  });
  byId("refresh-home")?.addEventListener("click", () => refreshHome());
}

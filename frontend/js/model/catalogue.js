// Online songs as the model holds them: catalogue records normalised with the
// page's service settings, the home selection from its three sources (the
// saved record, the embedded seed file and the live refresh) and the online
// search. The home view draws what is here when the "home" topic changes.
// Only songs the configured services can play are offered: without a
// discovery service, the seed's and the cache's 11-character songs drop out.
import * as records from "../pure/catalogue-songs.js";
import { services } from "../platform/services.js";
import { bridge } from "../platform/bridge.js";
import { state, changed } from "./state.js";
import { homeKey, readPreferences } from "./storage.js";
import { noteSources } from "./online-streams.js";

const searchLimit = 100;
// Songs a search gives at a time; a full page offers "More results".
export const searchPage = 25;

// Playable online songs from catalogue records of any source; with
// `keepUnavailable` (the saved queue and playlists) the songs no configured
// service can play are kept, marked unavailable.
export function catalogueSongs(items, options) {
  return records.catalogueSongs(items, services(), options);
}

// The online songs shown now (home, results, an artist's page) by id, so
// that a menu opened on one finds it before it is played.
const shown = new Map();

function showing(songs) {
  for (const song of songs) shown.set(song.id, song);
  if (shown.size > 2000) {
    for (const id of [...shown.keys()].slice(0, shown.size - 2000)) shown.delete(id);
  }
  return songs;
}

export function shownOnlineSong(id) {
  return shown.get(id) ?? null;
}

// Songs of a host answer: their signed addresses noted, the rest normalised.
function answerSongs(answer) {
  noteSources(answer);
  return showing(catalogueSongs(answer));
}

// A host error that says the service asked us to wait (429 or 503).
export function isBusy(error) {
  return /the service is busy/.test(String((error && error.message) || error || ""));
}

// The home selection saved by the last live refresh; missing or unreadable
// records give none, silently.
export function loadSavedHome() {
  state.homeSongs = catalogueSongs(readPreferences(homeKey));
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
      changed("home");
    }
  } catch {
    // The seed is optional.
  }
}

// Replaces the home selection with a live one from the discovery service.
export async function refreshHome() {
  if (state.homeLoading) return;
  state.homeLoading = true;
  state.homeFailed = false;
  state.homeStatus = state.homeSongs.length === 0 ? "Finding music…" : "";
  changed("home");
  try {
    const desktop = bridge();
    if (!desktop) throw new Error("no bridge");
    const songs = answerSongs(await desktop.HomeCatalogue());
    if (songs.length === 0) throw new Error("empty home selection");
    state.homeSongs = songs;
    try {
      localStorage.setItem(homeKey, JSON.stringify(songs));
    } catch {
      // The home record is a cache; the next refresh writes it again.
    }
    state.homeStatus = "";
  } catch (error) {
    // Without a selection to fall back on, the view says plainly that online
    // music is out of reach and offers to try again. A service that asked us
    // to wait is named as such: trying again at once would not help.
    state.homeFailed = state.homeSongs.length === 0;
    const saved = state.homeSongs.length > 0;
    if (isBusy(error)) {
      state.homeStatus = saved
        ? "Audius is busy right now. Showing a saved selection."
        : "Audius is busy right now. Try Refresh in a minute.";
    } else {
      state.homeStatus = saved ? "Live music couldn’t refresh. Showing a saved selection." : "Online music is unavailable right now.";
    }
  } finally {
    state.homeLoading = false;
    changed("home");
  }
}

// The online songs for a search text. Without the bridge there are none; a
// rejected call rejects.
export async function searchOnline(text) {
  const desktop = bridge();
  // Cut by characters, not UTF-16 units, so an emoji at the limit is never halved.
  const query = Array.from(text).slice(0, searchLimit).join("");
  const answer = desktop ? await desktop.SearchCatalogue(query) : [];
  return answerSongs(answer);
}

// Whether a search may have more results than it gave: only Audius answers
// further pages.
export function mayHaveMore(songs) {
  return services().provider === "audius" && songs.length >= searchPage;
}

// The search's results from the `offset`-th on.
export async function searchOnlineFrom(text, offset) {
  const desktop = bridge();
  if (!desktop || typeof desktop.SearchCatalogueFrom !== "function") return [];
  const query = Array.from(text).slice(0, searchLimit).join("");
  return answerSongs(await desktop.SearchCatalogueFrom(query, offset));
}

// An Audius artist's songs, most played first; a rejected call rejects.
export async function artistSongs(artistId) {
  const desktop = bridge();
  if (!desktop || typeof desktop.ArtistCatalogue !== "function") return [];
  return answerSongs(await desktop.ArtistCatalogue(artistId));
}

const relatedKept = new Map();

// The artists Audius finds related to one, asked once per artist and run.
export async function relatedArtists(artistId) {
  if (relatedKept.has(artistId)) return relatedKept.get(artistId);
  const desktop = bridge();
  if (!desktop || typeof desktop.RelatedArtists !== "function") return [];
  const answer = await desktop.RelatedArtists(artistId);
  const artists = Array.isArray(answer)
    ? answer.filter((artist) => artist && typeof artist.id === "string" && typeof artist.name === "string")
    : [];
  relatedKept.set(artistId, artists);
  return artists;
}

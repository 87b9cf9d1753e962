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

const searchLimit = 100;

// Playable online songs from catalogue records of any source; with
// `keepUnavailable` (the saved queue and playlists) the songs no configured
// service can play are kept, marked unavailable.
export function catalogueSongs(items, options) {
  return records.catalogueSongs(items, services(), options);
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
    const songs = catalogueSongs(await desktop.HomeCatalogue());
    if (songs.length === 0) throw new Error("empty home selection");
    state.homeSongs = songs;
    try {
      localStorage.setItem(homeKey, JSON.stringify(songs));
    } catch {
      // The home record is a cache; the next refresh writes it again.
    }
    state.homeStatus = "";
  } catch {
    // Without a selection to fall back on, the view says plainly that online
    // music is out of reach and offers to try again.
    state.homeFailed = state.homeSongs.length === 0;
    state.homeStatus =
      state.homeSongs.length > 0
        ? "Live music couldn’t refresh. Showing a saved selection."
        : "Online music is unavailable right now.";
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
  return catalogueSongs(answer);
}

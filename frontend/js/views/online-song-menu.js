// What the menu of an online song adds: its artist's page on Audius and the
// song's own page, opened in the desktop's browser.
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { openArtistPage } from "./artist-page.js";

// Whether "Go to artist" should open the online artist's page.
export function hasArtistPage(songs) {
  return songs.length === 1 && typeof songs[0].artistId === "string";
}

export function goToArtistPage(song) {
  openArtistPage(song);
}

// "Open on Audius" for one song with a page there, or nothing.
export function openOnAudiusEntries(songs) {
  const song = songs.length === 1 ? songs[0] : null;
  if (!song || typeof song.permalink !== "string") return [];
  return [{
    label: "Open on Audius",
    run: async () => {
      const desktop = bridge();
      try {
        if (!desktop || typeof desktop.OpenOnAudius !== "function") throw new Error("no host");
        await desktop.OpenOnAudius(song.permalink);
      } catch {
        status("Orvina couldn’t open the song’s page in your browser.", "error");
      }
    },
  }];
}

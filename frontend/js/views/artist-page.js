// An Audius artist's page: their most played songs, each playable, opened
// from an online song's artist (the deck's artist line, a song's menu). It is
// a dialog over whatever view is open, so that closing it leaves the
// listener where they were.
import { byId } from "../platform/dom.js";
import { isBusy, artistSongs } from "../model/catalogue.js";
import { playSelection } from "../model/playback.js";
import { songRow } from "./song-row.js";

let opened = 0;

function setStatus(text) {
  const line = byId("artist-page-status");
  if (line) line.textContent = text;
}

// Opens the page of the song's artist (a song with an Audius artist id).
export async function openArtistPage(song) {
  const dialog = byId("artist-page");
  if (!dialog || !song || typeof song.artistId !== "string") return;
  opened += 1;
  const request = opened;
  byId("artist-page-title").textContent = song.artist || "Artist";
  byId("artist-page-handle").textContent = song.handle ? "@" + song.handle + " on Audius" : "On Audius";
  const list = byId("artist-page-tracks");
  list.replaceChildren();
  const play = byId("artist-page-play");
  play.disabled = true;
  setStatus("Finding their songs…");
  if (!dialog.open) dialog.showModal();
  let songs = [];
  try {
    songs = await artistSongs(song.artistId);
  } catch (error) {
    if (request !== opened) return;
    setStatus(isBusy(error) ? "Audius is busy right now. Try again in a minute." : "Their songs couldn’t load. Check your connection and try again.");
    return;
  }
  if (request !== opened) return;
  const start = (chosen) => {
    playSelection(chosen, songs);
    dialog.close();
  };
  list.replaceChildren(...songs.map((item) => songRow(item, () => start(item))));
  setStatus(songs.length > 0 ? "" : "Audius has no songs of theirs that can be played here.");
  play.disabled = songs.length === 0;
  play.onclick = () => {
    if (songs.length > 0) start(songs[0]);
  };
}

// The smart lists, drawn from the listening statistics and the dates songs
// were added. They sit with the playlists but cannot be edited: what they
// hold follows the statistics. `detailsFor(id)` gives a song's details (see
// model/details.js) or nothing.
import { tableOf } from "./song-table.js";

export const smartListSize = 100;

export const smartLists = [
  { id: "smart:recent", name: "Recently added", smart: true },
  { id: "smart:most", name: "Most played", smart: true },
  { id: "smart:never", name: "Never played", smart: true },
];

export function smartListFor(id) {
  return smartLists.find((list) => list.id === id) || null;
}

function number(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// Sorts by a key, highest first; songs with equal keys keep library order.
function highestFirst(songs, key) {
  return songs
    .map((song, index) => ({ song, index, key: key(song) }))
    .sort((a, b) => b.key[0] - a.key[0] || b.key[1] - a.key[1] || a.index - b.index)
    .map((entry) => entry.song);
}

// The songs of a smart list, from the library songs in library order:
// - Recently added: the 100 newest songs with a known date, newest first;
// - Most played: the 100 songs played most, at least once, ties broken by
//   the last time played;
// - Never played: every song without a recorded play, in library order.
export function smartListSongs(id, songs, detailsFor) {
  // A song of the library's table is asked for by itself (see browse.js).
  const details = (song) => detailsFor(tableOf(song) === null ? song.id : song) || {};
  if (id === "smart:recent") {
    const dated = songs.filter((song) => number(details(song).added) > 0);
    return highestFirst(dated, (song) => [number(details(song).added), 0]).slice(0, smartListSize);
  }
  if (id === "smart:most") {
    const played = songs.filter((song) => number(details(song).plays) > 0);
    return highestFirst(played, (song) => [number(details(song).plays), number(details(song).lastPlayed)]).slice(0, smartListSize);
  }
  if (id === "smart:never") return songs.filter((song) => number(details(song).plays) === 0);
  return [];
}

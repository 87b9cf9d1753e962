// Sorting and grouping for the library's Songs, Albums and Artists views,
// without a document. Each function takes `detailsOf(id)`, which gives a
// song's stored details (track, disc, year, duration, added, plays) or
// undefined while they are unknown.
import { fold as foldText } from "./matcher.js";

const leadingThe = /^the\s+/;

// A library repeats its artist and album names many times over, and folding
// a name with accents is most of the cost of grouping and sorting, so each
// distinct text is folded once (the memory is let go when it grows large).
const cacheLimit = 200000;
const folded = new Map();
const sortTexts = new Map();

function remembered(cache, value, make) {
  if (typeof value !== "string") return make(value);
  let result = cache.get(value);
  if (result === undefined) {
    if (cache.size >= cacheLimit) cache.clear();
    result = make(value);
    cache.set(value, result);
  }
  return result;
}

function fold(value) {
  return remembered(folded, value, (text) => foldText(text).trim());
}

// The text a title, artist or album sorts by: folded (case and accents),
// trimmed, without a leading "The ". Missing or blank text gives "".
export function sortText(value) {
  return remembered(sortTexts, value, (text) => fold(text).replace(leadingThe, ""));
}

function numberOr(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

const none = () => undefined;

// What each column of the Songs table sorts by. "#" orders songs as their
// albums do: album, then disc, then track number.
const columns = {
  number: (song, details) => {
    const album = sortText(song.album);
    const track = numberOr(details && details.track);
    if (!album && track === undefined) return undefined;
    // One text that orders as album, then disc, then track would.
    const disc = Math.min(9999, Math.max(0, Math.floor(numberOr(details && details.disc) ?? 1)));
    const number = track === undefined ? 999999 : Math.min(999998, Math.max(0, Math.floor(track)));
    return `${album || "\uffff"}\u0000${String(disc).padStart(4, "0")}${String(number).padStart(6, "0")}`;
  },
  title: (song) => sortText(song.title) || undefined,
  artist: (song) => sortText(song.artist) || undefined,
  album: (song) => sortText(song.album) || undefined,
  year: (song, details) => numberOr(details && details.year),
  duration: (song, details) => numberOr(details && details.duration),
  added: (song, details) => numberOr(details && details.added),
  plays: (song, details) => numberOr(details && details.plays) ?? (details ? 0 : undefined),
};

export const sortColumns = Object.keys(columns);

export function isSortColumn(key) {
  return Object.hasOwn(columns, key);
}

function compareValues(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// The songs ordered by a column, ascending or (reverse) descending. Songs
// without a value for the column come last either way, and songs that tie
// keep their order in `songs`: sorting is stable. Gives a new array.
export function sortSongs(songs, key, reverse = false, detailsOf = none) {
  const read = columns[key];
  if (!read) return [...songs];
  const keys = songs.map((song) => read(song, detailsOf(song.id)));
  const indexes = songs.map((_, index) => index);
  const direction = reverse ? -1 : 1;
  indexes.sort((i, j) => {
    const a = keys[i];
    const b = keys[j];
    if (a === undefined || b === undefined) {
      if (a === b) return i - j;
      return a === undefined ? 1 : -1;
    }
    return direction * compareValues(a, b) || i - j;
  });
  return indexes.map((index) => songs[index]);
}

// An album's songs in play order: by disc, then track number (songs without
// a number after those with one), ties in library order.
export function albumOrder(songs, detailsOf = none) {
  const keyed = songs.map((song, index) => {
    const details = detailsOf(song.id);
    return {
      song,
      index,
      disc: numberOr(details && details.disc) ?? 1,
      track: numberOr(details && details.track) ?? Infinity,
    };
  });
  keyed.sort((a, b) => a.disc - b.disc || compareValues(a.track, b.track) || a.index - b.index);
  return keyed.map((entry) => entry.song);
}

// The artist an album is filed under: its album artist when the tags name
// one, otherwise the song's artist.
export function albumArtistOf(song, details) {
  const named = details && typeof details.albumArtist === "string" ? details.albumArtist.trim() : "";
  return named || (typeof song.artist === "string" ? song.artist : "");
}

export function albumKey(song, details) {
  return `${fold(albumArtistOf(song, details))}\u0000${fold(song.album)}`;
}

function byName(a, b) {
  return compareValues(a.sortName, b.sortName) || compareValues(a.sortArtist, b.sortArtist);
}

// The albums among `songs` (songs without an album belong to none), each
// { key, title, artist, year, songs (in library order; `albumOrder` gives
// their play order), cover (the first song with a picture, or the first
// song) }, ordered by title, then artist.
export function groupAlbums(songs, detailsOf = none) {
  const albums = new Map();
  // Songs of one album share their name and artist texts, so the folded key
  // is made once per distinct pair of texts.
  const byText = new Map();
  for (const song of songs) {
    const title = song.album;
    if (typeof title !== "string" || title === "") continue;
    const details = detailsOf(song.id);
    const artist = albumArtistOf(song, details);
    let byArtist = byText.get(title);
    if (!byArtist) {
      byArtist = new Map();
      byText.set(title, byArtist);
    }
    let album = byArtist.get(artist);
    if (!album) {
      if (title.trim() === "") continue;
      const key = `${fold(artist)}\u0000${fold(title)}`;
      album = albums.get(key);
      if (!album) {
        album = { key, title, artist, year: undefined, songs: [], cover: song, sortName: sortText(title), sortArtist: sortText(artist) };
        albums.set(key, album);
      }
      byArtist.set(artist, album);
    }
    album.songs.push(song);
    if (!album.cover.art && !album.cover.cover && (song.art || song.cover)) album.cover = song;
    const year = details ? numberOr(details.year) : undefined;
    if (year !== undefined && (album.year === undefined || year > album.year)) album.year = year;
  }
  return [...albums.values()].sort(byName);
}

// The artists among `songs` by the artist of each song, each { key, name,
// songs (in library order) }, ordered by name. Songs without an artist are
// left out.
export function groupArtists(songs) {
  const artists = new Map();
  for (const song of songs) {
    if (typeof song.artist !== "string" || song.artist.trim() === "") continue;
    const key = fold(song.artist);
    let artist = artists.get(key);
    if (!artist) {
      artist = { key, name: song.artist.trim(), songs: [], sortName: sortText(song.artist), sortArtist: "" };
      artists.set(key, artist);
    }
    artist.songs.push(song);
  }
  return [...artists.values()].sort(byName);
}

export function artistKey(name) {
  return fold(name);
}

// The songs of an artist: those they sing and those on albums filed under
// them, in library order.
export function artistSongs(songs, key, detailsOf = none) {
  return songs.filter(
    (song) => fold(song.artist) === key || fold(albumArtistOf(song, detailsOf(song.id))) === key,
  );
}

// A range of ids between two positions of a list, both ends included.
export function rangeIds(songs, from, to) {
  const [low, high] = from <= to ? [from, to] : [to, from];
  return songs.slice(Math.max(0, low), high + 1).map((song) => song.id);
}

// A number of bytes as a file manager shows it.
export function formatSize(bytes) {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "";
  if (bytes < 1000) return `${bytes} bytes`;
  const units = ["kB", "MB", "GB", "TB"];
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

// Sorting and grouping for the library's Songs, Albums and Artists views,
// without a document. Each function takes `detailsOf(id)`, which gives a
// song's stored details (track, disc, year, duration, added, plays) or
// undefined while they are unknown; a song of the library's table is asked
// for by the song itself (see detailKey).
import { fold as foldText } from "./matcher.js";
import { finish, sortSteps, stepSize } from "./steps.js";
import { tableOf } from "./song-table.js";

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
// Titles are folded here without passing through the names' cache: nearly
// every title is distinct, and a second copy of each would only take room.
export function sortText(value) {
  return remembered(sortTexts, value, sortTextOf);
}

function sortTextOf(text) {
  return foldText(text).trim().replace(leadingThe, "");
}

// The same for a song's title, kept by no cache: nearly every title is
// distinct, so a cache would keep a folded copy of every title of the
// library for as long as the page runs, where an order by title needs each
// only while it is sorted.
function titleSortText(value) {
  return sortTextOf(value);
}

function numberOr(value) {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

const none = () => undefined;

// What `detailsOf` is asked with for a song: its id, or for a song of the
// library's table the song itself, whose details are found by its row
// without a look-up of its id (model/details.js takes either).
function detailKey(song) {
  return tableOf(song) === null ? song.id : song;
}

// The host joins the values of a field that holds several: artists with
// ", ", titles with " / ". A song sorts by the first of them.
export const artistSeparator = ", ";
export const titleSeparator = " / ";

export function firstValue(text, separator) {
  if (typeof text !== "string") return text;
  const at = text.indexOf(separator);
  return at > 0 ? text.slice(0, at) : text;
}

// What each column of the Songs table sorts by: a text, or a number from
// the song's details (the "#" column's number is worked out in
// `numberKeys`, as it needs the order of the albums).
const textColumns = {
  title: (song) => titleSortText(firstValue(song.title, titleSeparator)),
  artist: (song) => sortText(firstValue(song.artist, artistSeparator)),
  album: (song) => sortText(firstValue(song.album, titleSeparator)),
};
const numberColumns = {
  number: null,
  year: (details) => numberOr(details && details.year),
  duration: (details) => numberOr(details && details.duration),
  added: (details) => numberOr(details && details.added),
  plays: (details) => numberOr(details && details.plays) ?? (details ? 0 : undefined),
};

export const sortColumns = ["number", "title", "artist", "album", "year", "duration", "added", "plays"];

export function isSortColumn(key) {
  return Object.hasOwn(textColumns, key) || Object.hasOwn(numberColumns, key);
}

function compareValues(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// The columns whose values come from a song's details rather than from the
// library list.
export function sortsByDetails(key) {
  return Object.hasOwn(numberColumns, key);
}

// "#" orders songs as their albums do: album, then disc, then track number;
// songs with a number but no album after every album, songs with neither
// without a value. One number per song holds the three: the album's place
// among the albums' sort texts, the disc and the track.
function* numberKeys(songs, detailsOf, keys) {
  // Songs of one album share its name, so each distinct name is looked up
  // and placed once.
  const slots = new Map();
  const slotOf = new Int32Array(songs.length);
  for (let index = 0; index < songs.length; index += 1) {
    const name = songs[index].album;
    let slot = slots.get(name);
    if (slot === undefined) {
      slot = slots.size;
      slots.set(name, slot);
    }
    slotOf[index] = slot;
    if (index % stepSize === 0) yield;
  }
  const texts = Array.from(slots.keys(), sortText);
  const names = [...new Set(texts.filter((text) => text !== ""))].sort();
  const placeOf = new Map(names.map((text, place) => [text, place]));
  const places = texts.map((text) => (text === "" ? -1 : placeOf.get(text)));
  yield;
  for (let index = 0; index < songs.length; index += 1) {
    if (index % stepSize === 0) yield;
    const details = detailsOf(detailKey(songs[index]));
    const track = numberOr(details && details.track);
    const place = places[slotOf[index]];
    if (place < 0 && track === undefined) continue;
    const disc = Math.min(9999, Math.max(0, Math.floor(numberOr(details && details.disc) ?? 1)));
    const number = track === undefined ? 999999 : Math.min(999998, Math.max(0, Math.floor(track)));
    keys[index] = (place < 0 ? names.length : place) * 1e10 + disc * 1e6 + number;
  }
}

// The order of `songs` by a column, both ways at once: `ascending` holds the
// places of the songs with a value, `ties` marks each of those places whose
// value equals the one before it, and `missing` holds the places of the
// songs without a value. `orderedSongs` turns it into songs; reversing it
// costs no new sort. The keys are worked out for each order and let go once
// it is sorted (the texts come from the cache of sort texts, the numbers
// from the details, both cheap to look up again), so that an order kept for
// each column holds little more than the songs' places.
export function songOrder(songs, key, detailsOf = none) {
  return finish(songOrderSteps(songs, key, detailsOf));
}

// `songOrder` in steps (see steps.js).
export function* songOrderSteps(songs, key, detailsOf = none) {
  if (!isSortColumn(key)) return null;
  let keys;
  if (key === "number") {
    keys = new Float64Array(songs.length).fill(NaN);
    yield* numberKeys(songs, detailsOf, keys);
  } else if (Object.hasOwn(numberColumns, key)) {
    const column = numberColumns[key];
    keys = new Float64Array(songs.length);
    for (let index = 0; index < songs.length; index += 1) {
      keys[index] = column(detailsOf(detailKey(songs[index]))) ?? NaN;
      if (index % stepSize === 0) yield;
    }
  } else {
    const column = textColumns[key];
    keys = new Array(songs.length);
    for (let index = 0; index < songs.length; index += 1) {
      keys[index] = column(songs[index]);
      if (index % stepSize === 0) yield;
    }
  }
  const places = [];
  const without = [];
  for (let index = 0; index < songs.length; index += 1) {
    const value = keys[index];
    // A text column's missing value is "", a number column's NaN.
    (value === "" || value !== value ? without : places).push(index);
    if (index % stepSize === 0) yield;
  }
  const ascending = yield* sortSteps(Int32Array.from(places), (i, j) => {
    const a = keys[i];
    const b = keys[j];
    return a < b ? -1 : a > b ? 1 : i - j;
  });
  const ties = new Uint8Array(ascending.length);
  for (let place = 1; place < ascending.length; place += 1) {
    if (keys[ascending[place]] === keys[ascending[place - 1]]) ties[place] = 1;
  }
  return { ascending, ties, missing: Int32Array.from(without) };
}

// The order of `within`, some of `songs` in the same order (a filter's
// answer), from `order`, the order of all of `songs` by the same column:
// walking it costs far less than sorting them anew, and gives the same,
// ties included. Null when `order` is, or when `within` is not some of
// `songs` in their order.
export function orderWithin(order, songs, within) {
  if (!order || order.ascending.length + order.missing.length !== songs.length) return null;
  // Where each of the songs is among `within`, or -1.
  const placeIn = new Int32Array(songs.length).fill(-1);
  let found = 0;
  for (let index = 0; index < songs.length && found < within.length; index += 1) {
    if (songs[index] === within[found]) placeIn[index] = found++;
  }
  if (found !== within.length) return null;
  const { ascending, ties, missing } = order;
  const kept = new Int32Array(within.length);
  const keptTies = new Uint8Array(within.length);
  let count = 0;
  // Whether every song between the last one kept and this one ties with it.
  let tied = false;
  for (let place = 0; place < ascending.length; place += 1) {
    tied = tied && ties[place] === 1;
    const at = placeIn[ascending[place]];
    if (at < 0) continue;
    keptTies[count] = tied ? 1 : 0;
    kept[count++] = at;
    tied = true;
  }
  const keptMissing = [];
  for (const index of missing) if (placeIn[index] >= 0) keptMissing.push(placeIn[index]);
  return { ascending: kept.slice(0, count), ties: keptTies.slice(0, count), missing: Int32Array.from(keptMissing) };
}

// The songs in an order from `songOrder`. Songs that tie keep their order in
// `songs` either way, and songs without a value come last either way.
export function orderedSongs(songs, order, reverse = false) {
  if (!order) return [...songs];
  const { ascending, ties, missing } = order;
  const result = new Array(songs.length);
  let at = 0;
  if (!reverse) {
    for (const index of ascending) result[at++] = songs[index];
  } else {
    // Runs of equal values, last run first, each run in its own order.
    let end = ascending.length;
    while (end > 0) {
      let start = end - 1;
      while (start > 0 && ties[start]) start -= 1;
      for (let place = start; place < end; place += 1) result[at++] = songs[ascending[place]];
      end = start;
    }
  }
  for (const index of missing) result[at++] = songs[index];
  return result;
}

// The songs ordered by a column, ascending or (reverse) descending. Songs
// without a value for the column come last either way, and songs that tie
// keep their order in `songs`: sorting is stable. Gives a new array.
export function sortSongs(songs, key, reverse = false, detailsOf = none) {
  return orderedSongs(songs, songOrder(songs, key, detailsOf), reverse);
}

// An album's songs in play order: by disc, then track number (songs without
// a number after those with one), ties in library order.
export function albumOrder(songs, detailsOf = none) {
  const keyed = songs.map((song, index) => {
    const details = detailsOf(detailKey(song));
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

// An album's songs (in play order, as `albumOrder` gives them) with a
// heading before each disc's, { disc: 1 }, when they span more than one
// disc; null when they do not. Songs without a disc number are on disc 1.
export function withDiscHeadings(songs, detailsOf = none) {
  const discs = songs.map((song) => {
    const details = detailsOf(detailKey(song));
    return Math.max(1, Math.floor(numberOr(details && details.disc) ?? 1));
  });
  if (new Set(discs).size < 2) return null;
  const items = [];
  let last = null;
  songs.forEach((song, index) => {
    if (discs[index] !== last) {
      last = discs[index];
      items.push({ disc: last });
    }
    items.push(song);
  });
  return items;
}

// The album artist a song's tags name, trimmed, or "".
function namedAlbumArtist(details) {
  return details && typeof details.albumArtist === "string" ? details.albumArtist.trim() : "";
}

// The artist an album is filed under: its album artist when the tags name
// one, otherwise the song's artist (the first, when it names several).
export function albumArtistOf(song, details) {
  return namedAlbumArtist(details) || (typeof song.artist === "string" ? firstValue(song.artist, artistSeparator) : "");
}

// What an album of songs by several artists, without an album artist, is
// filed under.
export const variousArtists = "Various Artists";
// The key's artist part for such an album: no folded name can hold it.
const variousKey = "\u0001";

function byName(a, b) {
  return compareValues(a.sortName, b.sortName) || compareValues(a.sortArtist, b.sortArtist);
}

// Songs of several artists under one album title, none naming an album
// artist, look like one release (a compilation) when no two of them claim
// the same disc and track number; two albums that happen to share a title
// each have their own track 1. Songs without a track number claim nothing.
function looksLikeOneRelease(groups, detailsOf) {
  const claimed = new Set();
  for (const group of groups) {
    for (const song of group.songs) {
      const details = detailsOf(detailKey(song));
      const track = numberOr(details && details.track);
      if (track === undefined) continue;
      const place = `${numberOr(details.disc) ?? 1}:${track}`;
      if (claimed.has(place)) return false;
      claimed.add(place);
    }
  }
  return true;
}

// The albums among `songs` (songs without an album belong to none), each
// { key, title, artist, year (the latest of its songs'), firstYear (the
// earliest), songs (in library order; `albumOrder` gives
// their play order), cover (the first song with a picture, or the first
// song) }, ordered by title, then artist. Songs are filed under their album
// artist when the tags name one. Those without one join the album their
// artist is album artist of under the same title; the rest go by artist,
// except that songs of several artists sharing a title that look like one
// release form one album of "Various Artists".
export function groupAlbums(songs, detailsOf = none) {
  return finish(groupAlbumsSteps(songs, detailsOf));
}

// The years an album's songs came out in: "2004–2012" for a compilation
// whose songs span years, "2012" for one year, "" when none is known.
export function albumYears(album) {
  if (album.year === undefined) return "";
  if (album.firstYear === undefined || album.firstYear === album.year) return String(album.year);
  return `${album.firstYear}–${album.year}`;
}

// `groupAlbums` in steps (see steps.js).
export function* groupAlbumsSteps(songs, detailsOf = none) {
  // Songs of one album share their name and artist texts, so songs are
  // first gathered by those texts and each distinct pair is folded once.
  const pairs = new Map();
  const pairOf = new Array(songs.length);
  for (let index = 0; index < songs.length; index += 1) {
    if (index % stepSize === 0) yield;
    const song = songs[index];
    const title = song.album;
    if (typeof title !== "string" || title.trim() === "") continue;
    const details = detailsOf(detailKey(song));
    const named = namedAlbumArtist(details);
    const artist = named || (typeof song.artist === "string" ? firstValue(song.artist, artistSeparator) : "");
    const text = `${named ? "n" : "l"}${artist}\u0000${title}`;
    let pair = pairs.get(text);
    if (!pair) {
      pair = { title, artist, named: Boolean(named), songs: [], album: null };
      pairs.set(text, pair);
    }
    pair.songs.push(song);
    pairOf[index] = pair;
  }
  // The pairs by folded title, in the order they first appear.
  const titles = new Map();
  let pairsSeen = 0;
  for (const pair of pairs.values()) {
    if ((pairsSeen += 1) % stepSize === 0) yield;
    pair.foldedTitle = fold(pair.title);
    pair.foldedArtist = fold(pair.artist);
    let group = titles.get(pair.foldedTitle);
    if (!group) {
      group = { named: new Set(), loose: [] };
      titles.set(pair.foldedTitle, group);
    }
    if (pair.named) group.named.add(pair.foldedArtist);
  }
  yield;
  for (const pair of pairs.values()) {
    const group = titles.get(pair.foldedTitle);
    if (!pair.named && !group.named.has(pair.foldedArtist)) group.loose.push(pair);
  }
  const albums = new Map();
  const file = (pair, key, artist) => {
    let album = albums.get(key);
    if (!album) {
      album = {
        key, title: pair.title, artist, year: undefined, songs: [], cover: pair.songs[0],
        sortName: sortText(pair.title), sortArtist: sortText(artist),
      };
      albums.set(key, album);
    }
    pair.album = album;
  };
  yield;
  for (const [foldedTitle, group] of titles) {
    const artists = new Set(group.loose.map((pair) => pair.foldedArtist));
    if (artists.size > 1 && looksLikeOneRelease(group.loose, detailsOf)) {
      for (const pair of group.loose) file(pair, `${variousKey}\u0000${foldedTitle}`, variousArtists);
    }
    yield;
  }
  pairsSeen = 0;
  for (const pair of pairs.values()) {
    if (!pair.album) file(pair, `${pair.foldedArtist}\u0000${pair.foldedTitle}`, pair.artist);
    if ((pairsSeen += 1) % stepSize === 0) yield;
  }
  yield;
  for (let index = 0; index < songs.length; index += 1) {
    if (index % stepSize === 0) yield;
    const pair = pairOf[index];
    if (!pair) continue;
    const song = songs[index];
    const album = pair.album;
    if (album.songs.length === 0) album.cover = song;
    album.songs.push(song);
    if (!album.cover.art && !album.cover.cover && (song.art || song.cover)) album.cover = song;
    const details = detailsOf(detailKey(song));
    const year = details ? numberOr(details.year) : undefined;
    if (year !== undefined && (album.year === undefined || year > album.year)) album.year = year;
    if (year !== undefined && (album.firstYear === undefined || year < album.firstYear)) album.firstYear = year;
  }
  yield;
  return [...albums.values()].sort(byName);
}

// The album of `albums` (from `groupAlbums`) that the song of this id is on,
// or null. It is asked for one song at a time (a song's menu), so the albums
// are walked: a map of every song to its album would hold an entry per song
// of the library for it.
export function albumOf(albums, id) {
  for (const album of albums) for (const song of album.songs) if (song.id === id) return album;
  return null;
}

// The artists among `songs` by the artist of each song, each { key, name,
// songs (in library order) }, ordered by name. Songs without an artist are
// left out.
export function groupArtists(songs) {
  return finish(groupArtistsSteps(songs));
}

// `groupArtists` in steps (see steps.js).
export function* groupArtistsSteps(songs) {
  const artists = new Map();
  for (let index = 0; index < songs.length; index += 1) {
    if (index % stepSize === 0) yield;
    const song = songs[index];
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
    (song) => fold(song.artist) === key || fold(albumArtistOf(song, detailsOf(detailKey(song)))) === key,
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

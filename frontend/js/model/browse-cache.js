// The library view's groupings and orders: the songs a search finds, the
// Songs table's order by each column, the albums and the artists, an open
// album's or artist's songs. Grouping and sorting a large library takes long
// enough to be done once per change: results are kept until the library, the
// details or their other inputs change. A result can be worked out in steps
// (steps.js), in the background; asked for before its last step, it is
// finished at once. The search text is given by the caller: nothing here
// reads the document.
import { inBackground } from "../platform/background.js";
import { narrowingFilter } from "../pure/matcher.js";
import {
  sortSongs, orderedSongs, sortColumns, sortsByDetails, groupAlbums, albumOrder, artistKey, artistSongs,
  songOrder, songOrderSteps, orderWithin, groupAlbumsSteps, albumOf, groupArtistsSteps,
} from "../pure/browse.js";
import { finish } from "../pure/steps.js";
import { librarySongs } from "./state.js";
import { detailsFor, detailsRevisionOf } from "./details.js";

// How many times the library and the details have changed: a kept result
// carries the counts it was worked out at.
let libraryChanges = 0;
let detailsChanges = 0;
const memo = new Map();
// One filter for the search and the playlist filter: it narrows its last
// answer when the next text only adds to the last one.
const filter = narrowingFilter();

// Called on every library change, before the view redraws.
export function libraryRevised() {
  libraryChanges += 1;
}

// Called on every change of the details, before the view redraws.
export function detailsRevised() {
  detailsChanges += 1;
}

export function libraryRevision() {
  return libraryChanges;
}

export function detailsRevision() {
  return detailsChanges;
}

// The fields of the details each result is worked out from: a change of
// other fields (a listen, a duration read) leaves it as it is.
const albumFields = ["albumArtist", "track", "disc", "year"];
const orderFields = {
  number: ["track", "disc"], year: ["year"], duration: ["duration"], added: ["added"], plays: ["plays"],
};

// The kept entry for `name`, { stamp, steps, value }, made anew, with the
// steps that work it out still to run, when its inputs have changed:
// the library, the details' `fields` (all of them when true, none when
// false) and the `inputs` given.
function keptEntry(name, inputs, makeSteps, fields = true) {
  const details = fields === true ? detailsChanges : fields === false ? "" : detailsRevisionOf(fields);
  const stamp = [libraryChanges, details, ...inputs].join("\u0001");
  let entry = memo.get(name);
  if (!entry || entry.stamp !== stamp) {
    entry = { stamp, steps: makeSteps(), value: undefined };
    memo.set(name, entry);
  }
  return entry;
}

function finished(entry) {
  if (entry.steps !== null) {
    entry.value = finish(entry.steps);
    entry.steps = null;
  }
  return entry.value;
}

function remembered(name, inputs, make, fields = true) {
  return finished(keptEntry(name, inputs, function* () {
    return make();
  }, fields));
}

function fieldsOfOrder(key) {
  return sortsByDetails(key) ? orderFields[key] ?? true : false;
}

// The songs that match the words of `text` (all of them when it has none).
export function filterSongs(songs, text) {
  return filter(songs, text);
}

function filteredLibrary(text) {
  return filter(librarySongs(), text);
}

// The order of the library by a column, kept for each column until the
// library or (for the columns of details) the details change: reversing a
// sort, or coming back to a column sorted before, sorts nothing, and details
// still arriving leave the title, artist and album orders be.
function libraryOrderEntry(key) {
  return keptEntry(`order:${key}`, [], () => songOrderSteps(librarySongs(), key, detailsFor), fieldsOfOrder(key));
}

// The order of the songs shown, the library or the songs a search found. A
// search's songs are taken in the library's order once that is known (in
// the background, soon after a change): a keystroke then walks it instead
// of sorting.
function libraryOrder(key, text) {
  const songs = librarySongs();
  const found = filteredLibrary(text);
  const whole = libraryOrderEntry(key);
  if (found === songs) return finished(whole);
  return remembered(`found-order:${key}`, [text], () =>
    (whole.steps === null && orderWithin(whole.value, songs, found)) || songOrder(found, key, detailsFor),
  fieldsOfOrder(key));
}

// The Songs table (and search results): the songs that `text` finds, in
// the order of `sort` ({ key, reverse }, or null for library order).
export function sortedLibrary(text, sort) {
  if (!sort) return filteredLibrary(text);
  return remembered("sorted", [text, sort.key, sort.reverse], () =>
    orderedSongs(filteredLibrary(text), libraryOrder(sort.key, text), sort.reverse), fieldsOfOrder(sort.key));
}

function allAlbumsEntry() {
  return keptEntry("albums", [], () => groupAlbumsSteps(librarySongs(), detailsFor), albumFields);
}

function allAlbums() {
  return finished(allAlbumsEntry());
}

function artistsEntry(text) {
  return keptEntry("artists", [text], () => groupArtistsSteps(filteredLibrary(text)), false);
}

// The albums of the songs that `text` finds.
export function albumsFound(text) {
  return text.trim() === "" ? allAlbums() : remembered("albums-found", [text], () => groupAlbums(filteredLibrary(text), detailsFor), albumFields);
}

// The artists of the songs that `text` finds.
export function artistsFound(text) {
  return finished(artistsEntry(text));
}

// The album a song is on (an album of several artists depends on its other
// songs, so this is looked up, not worked out from the song alone).
export function albumOfSong(song) {
  return albumOf(allAlbums(), song.id);
}

export const inAlbumOrder = (songs) => sortSongs(songs, "number", false, detailsFor);

// The album of `key`, its songs in play order; null when there is none.
export function openedAlbum(key) {
  return remembered("album", [key], () => {
    const index = remembered("album-index", [], () => new Map(allAlbums().map((album) => [album.key, album])),
      albumFields);
    const album = index.get(key);
    return album ? { ...album, songs: albumOrder(album.songs, detailsFor) } : null;
  }, albumFields);
}

// The artist of `key` ({ key, name, songs }); null when no song has it.
export function openedArtist(key) {
  return remembered("artist", [key], () => {
    const songs = artistSongs(librarySongs(), key, detailsFor);
    if (songs.length === 0) return null;
    const named = songs.find((song) => artistKey(song.artist) === key);
    return { key, name: named ? named.artist.trim() : songs[0].artist, songs };
  }, ["albumArtist"]);
}

// An open artist's songs, album by album.
export function artistSongsInAlbumOrder(artist) {
  return remembered("artist-songs", [artist.key], () => inAlbumOrder(artist.songs), ["albumArtist", "track", "disc"]);
}

// Grouping and sorting 20,000 songs takes longer than a click may, so soon
// after the library or its details change, the albums, the artists and
// each column's order are worked out in the background, a step at a time
// (each a millisecond or two at 100,000 songs), after the search texts. A
// click that comes first finishes the result it needs itself. The work
// begins a moment after the first change and is not put off by those that
// follow (the details of a large library arrive in pieces for a while):
// each change makes it look at every result again, and those whose inputs
// are as they were are passed over. `searchText()` gives the search box's
// text when each step runs.
const warmDelay = 400;
let warmTimer = null;
let warming = false;
let warmText = () => "";
const warmEntries = [
  allAlbumsEntry,
  () => artistsEntry(warmText()),
  ...sortColumns.map((key) => () => libraryOrderEntry(key)),
];
let warmedUpTo = 0;

export function warmSoon(searchText) {
  warmText = searchText;
  warmedUpTo = 0;
  if (warming || warmTimer !== null) return;
  warmTimer = setTimeout(() => {
    warmTimer = null;
    warming = true;
    warmedUpTo = 0;
    inBackground(warmStep, 1);
  }, warmDelay);
}

// Runs one step of the first result not worked out yet; gives whether any
// is left.
function warmStep() {
  if (librarySongs().length === 0) {
    warming = false;
    return false;
  }
  for (; warmedUpTo < warmEntries.length; warmedUpTo += 1) {
    const entry = warmEntries[warmedUpTo]();
    if (entry.steps === null) continue;
    const { done, value } = entry.steps.next();
    if (done) {
      entry.value = value;
      entry.steps = null;
    }
    return true;
  }
  warming = false;
  return false;
}

// The page's compact library: songs in the columns of a table read as the
// records they stand for, the host's pieces go in whole and malformed parts
// are passed over, a changed song is a new object in its row, the index by
// id answers as a map does, and details kept by row follow their songs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { SongIndex, SongTable, tableOf } from "../../../frontend/js/pure/song-table.js";
import { state, beginLibrary, addLibraryPiece, songFromChange, setLibrary } from "../../../frontend/js/model/state.js";
import { applyDelta } from "../../../frontend/js/pure/library-delta.js";
import { detailsChanged, detailsFor, detailsRevisionOf, setDetails } from "../../../frontend/js/model/details.js";

const id = (number) => number.toString(16).padStart(64, "0");
const record = (number, fields = {}) => ({
  id: id(number), title: `Song ${number}`, artist: `Artist ${number % 3}`, album: "Album", ext: ".mp3", art: "", ...fields,
});

test("a table's songs read as the records they stand for", () => {
  const table = new SongTable();
  const plain = record(1, { art: "image/png" });
  const song = table.add(plain);
  const bare = table.add({ id: id(2), title: "Bare" });
  assert.equal(tableOf(song), table);
  assert.equal(tableOf(plain), null);
  for (const key of ["id", "title", "artist", "album", "ext", "art"]) assert.equal(song[key], plain[key], key);
  assert.deepEqual(JSON.parse(JSON.stringify(song)), plain);
  assert.deepEqual([bare.artist, bare.album, "album" in bare], [undefined, undefined, true]);
  // Names are kept once, whichever song brings them.
  table.add(record(4));
  assert.equal(table.names.filter((name) => name === "Artist 1").length, 1);
  // A changed song is a new object in the same row, its filter texts dropped.
  table.folded[song.row] = "prepared";
  const changed = table.replace(song.row, record(1, { title: "Retitled" }));
  assert.notEqual(changed, song);
  assert.equal(changed.row, song.row);
  assert.equal(changed.title, "Retitled");
  assert.equal(table.folded[song.row], undefined);
});

test("the host's pieces go in whole, their names shared, malformed parts passed over", () => {
  const table = new SongTable();
  const first = table.addPiece({
    ids: [id(1), id(2), 7, id(3)],
    titles: ["One", "Two", "Seven", 3],
    names: ["", "Band", ".mp3", "image/jpeg"],
    artists: [1, 0, 1, 9],
    albums: [0, 0, 0, 0],
    exts: [2, 2, 2, 2],
    arts: [3, 0, 0, "x"],
  });
  assert.deepEqual(first.map((song) => song.toJSON()), [
    { id: id(1), title: "One", artist: "Band", album: "", ext: ".mp3", art: "image/jpeg" },
    { id: id(2), title: "Two", artist: "", album: "", ext: ".mp3", art: "" },
    // A title that is no text, a number that names no text: empty.
    { id: id(3), title: "", artist: "", album: "", ext: ".mp3", art: "" },
  ]);
  const second = table.addPiece({ ids: [id(4)], titles: ["Four"], names: [".mp3", "Band"], artists: [1], albums: [0],
    exts: [0], arts: [0] });
  assert.equal(second[0].artist, "Band");
  assert.equal(table.names.filter((name) => name === "Band").length, 1);
  assert.deepEqual(table.addPiece(null), []);
  assert.deepEqual(table.addPiece({ ids: "x" }), []);
});

test("ids are kept as digests where they are one, as text otherwise, and found either way", () => {
  const table = new SongTable();
  const index = new SongIndex(table);
  const ids = [id(255), id(255).toUpperCase(), "short", id(1).slice(0, 63) + "g", ""];
  const songs = ids.map((text) => table.add(record(0, { id: text })));
  for (const song of songs) index.set(song.id, song);
  assert.deepEqual(songs.map((song) => song.id), ids);
  assert.equal(table.textIds.size, 4, "only the lower-case digest is kept as bytes");
  for (const [at, text] of ids.entries()) assert.equal(index.get(text), songs[at], JSON.stringify(text));
  assert.equal(index.get(id(254)), undefined);
  assert.equal(index.hasSongLike(table.add(record(0, { id: id(255) })).row), true);
});

test("the index by id answers as a map does, through removals and growth", () => {
  const table = new SongTable();
  const index = new SongIndex(table);
  const expected = new Map();
  for (let number = 0; number < 5000; number += 1) {
    const song = table.add(record(number));
    index.set(song.id, song);
    expected.set(song.id, song);
  }
  for (let number = 0; number < 5000; number += 3) {
    assert.equal(index.delete(id(number)), true);
    expected.delete(id(number));
  }
  assert.equal(index.delete(id(0)), false);
  for (let number = 0; number < 5000; number += 6) {
    const song = table.add(record(number, { title: "Back" }));
    index.set(song.id, song);
    expected.set(song.id, song);
  }
  // A record that is no song of the table is kept beside.
  const plain = record(9999);
  index.set(plain.id, plain);
  expected.set(plain.id, plain);
  assert.equal(index.size, expected.size);
  for (const [key, value] of expected) assert.equal(index.get(key), value, key);
  assert.deepEqual(new Set(index.keys()), new Set(expected.keys()));
  assert.equal(index.has(id(3)), false);
  assert.equal(index.get(id(3)), undefined);
  assert.equal(index.get(42), undefined);
  assert.equal(index.get(id(6)).title, "Back");
});

test("the library read in pieces keeps the first of a repeated id, and its changes keep each song's row and details", () => {
  beginLibrary(4);
  assert.equal(addLibraryPiece({ ids: [id(1), id(2)], titles: ["One", "Two"], names: [""], artists: [0, 0],
    albums: [0, 0], exts: [0, 0], arts: [0, 0] }), 2);
  assert.equal(addLibraryPiece({ ids: [id(2), id(3)], titles: ["Again", "Three"], names: [""], artists: [0, 0],
    albums: [0, 0], exts: [0, 0], arts: [0, 0] }), 1);
  assert.deepEqual(state.tracks.map((song) => song.title), ["One", "Two", "Three"]);
  assert.equal(state.localTracks.get(id(2)).title, "Two");

  setDetails([{ id: id(2), track: 7, duration: 12.5, plays: 3, albumArtist: "Various", genre: "Jazz" }, { id: id(9), year: 1999 }]);
  assert.deepEqual({ ...detailsFor(id(2)) }, {
    track: 7, disc: undefined, year: undefined, plays: 3, skips: undefined, duration: 12.5, added: undefined,
    lastPlayed: undefined, albumArtist: "Various", genre: "Jazz",
  });
  assert.equal(detailsFor(state.localTracks.get(id(2))).track, 7, "asked with the song itself");
  assert.equal(detailsFor(id(9)).year, 1999, "an id the library lacks");
  // A number that is no whole count is kept all the same.
  detailsChanged({ changed: [{ id: id(1), track: 2.5 }] });
  assert.equal(detailsFor(id(1)).track, 2.5);

  const before = state.localTracks.get(id(2));
  applyDelta(state.tracks, state.localTracks, { added: [record(2, { title: "Retitled" })], removed: [id(1)] },
    songFromChange);
  const after = state.localTracks.get(id(2));
  assert.notEqual(after, before);
  assert.equal(after.row, before.row);
  assert.deepEqual(state.tracks.map((song) => song.title), ["Retitled", "Three"]);
  assert.equal(detailsFor(id(2)).plays, 3, "the details follow the song");

  // A new read of the whole library starts a new table; details follow the ids.
  setLibrary([record(3), record(2)]);
  assert.notEqual(tableOf(state.tracks[0]), tableOf(after));
  assert.equal(detailsFor(id(2)).track, 7);
});

test("a change of the statistics alone leaves the revisions of the other fields", () => {
  setLibrary([record(1), record(2)]);
  setDetails([{ id: id(1), track: 1, albumArtist: "A", plays: 0 }]);
  const albums = detailsRevisionOf(["albumArtist", "track", "disc", "year"]);
  const plays = detailsRevisionOf(["plays"]);
  detailsChanged({ changed: [{ id: id(1), track: 1, albumArtist: "A", plays: 1 }] });
  return new Promise((resolve) => setTimeout(resolve, 300)).then(() => {
    assert.equal(detailsRevisionOf(["albumArtist", "track", "disc", "year"]), albums);
    assert.notEqual(detailsRevisionOf(["plays"]), plays);
  });
});

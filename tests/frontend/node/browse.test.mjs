// Sorting and grouping of the library's Songs, Albums and Artists views.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  sortSongs, albumOrder, groupAlbums, groupArtists, artistSongs, rangeIds, sortText, formatSize,
} from "../../../frontend/js/pure/browse.js";

const song = (id, fields = {}) => ({ id, title: id, artist: "", album: "", ...fields });
const ids = (songs) => songs.map((item) => item.id);
const lookup = (table) => (id) => table[id];

test("sort text folds case and accents and drops one leading The", () => {
  const cases = [
    ["The Beatles", "beatles"],
    ["the  Who", "who"],
    ["Theatre", "theatre"],
    ["THE THE", "the"],
    ["  Ébène ", "ebene"],
    [undefined, ""],
    ["", ""],
  ];
  for (const [value, expected] of cases) assert.equal(sortText(value), expected, String(value));
});

test("columns sort ignoring case and a leading The, missing values last both ways, ties in library order", () => {
  const songs = [
    song("a", { title: "beta", artist: "The Zombies", album: "X" }),
    song("b", { title: "Alpha", artist: "abba", album: "" }),
    song("c", { title: "The Alpha", artist: "", album: "y" }),
    song("d", { title: "gamma", artist: "Zappa", album: "x" }),
    song("e", { title: "ALPHA", artist: "ABBA", album: "X" }),
  ];
  const details = lookup({
    a: { year: 1999, duration: 200, added: 5, plays: 3, track: 2 },
    b: { year: 1970, duration: 100, added: 9 },
    c: { duration: 300, added: 1, plays: 1, track: 1 },
    d: { year: 1999, added: 7, plays: 3, track: 1 },
  });
  const cases = [
    ["title", false, ["b", "c", "e", "a", "d"]],
    ["title", true, ["d", "a", "b", "c", "e"]],
    ["artist", false, ["b", "e", "d", "a", "c"]],
    ["artist", true, ["a", "d", "b", "e", "c"]],
    ["album", false, ["a", "d", "e", "c", "b"]],
    ["album", true, ["c", "a", "d", "e", "b"]],
    ["year", false, ["b", "a", "d", "c", "e"]],
    ["year", true, ["a", "d", "b", "c", "e"]],
    ["duration", false, ["b", "a", "c", "d", "e"]],
    ["added", true, ["b", "d", "a", "c", "e"]],
    // Known details without a play count count as no plays; no details at all as unknown.
    ["plays", false, ["b", "c", "a", "d", "e"]],
    ["plays", true, ["a", "d", "c", "b", "e"]],
    // "#" orders as albums do: album, then disc, then track.
    ["number", false, ["d", "a", "e", "c", "b"]],
    ["unknown", false, ["a", "b", "c", "d", "e"]],
  ];
  for (const [key, reverse, expected] of cases) {
    assert.deepEqual(ids(sortSongs(songs, key, reverse, details)), expected, `${key} ${reverse ? "reversed" : ""}`);
  }
  // The input is left as it was.
  assert.deepEqual(ids(songs), ["a", "b", "c", "d", "e"]);
});

test("sorting is stable: songs that tie keep their order, forwards and reversed", () => {
  const songs = Array.from({ length: 50 }, (_, index) => song(`s${index}`, { title: index % 2 ? "Same" : "same" }));
  assert.deepEqual(ids(sortSongs(songs, "title", false)), ids(songs));
  assert.deepEqual(ids(sortSongs(songs, "title", true)), ids(songs));
});

test("an album plays by disc, then track, songs without numbers after, ties in library order", () => {
  const songs = ["a", "b", "c", "d", "e", "f"].map((id) => song(id));
  const details = lookup({
    a: { disc: 2, track: 1 },
    b: { disc: 1, track: 10 },
    c: { track: 2 },
    d: { disc: 1 },
    e: { disc: 1, track: 2 },
    f: { disc: 2 },
  });
  assert.deepEqual(ids(albumOrder(songs, details)), ["c", "e", "b", "d", "a", "f"]);
});

test("albums group by album artist (else artist) and name, ignoring case; singles belong to none", () => {
  const songs = [
    song("1", { album: "Blue", artist: "Ann" }),
    song("2", { album: "blue", artist: "ANN" }),
    song("3", { album: "Blue", artist: "Guest" }),
    song("4", { album: "Blue", artist: "Bob" }),
    song("5", { album: "", artist: "Ann" }),
    song("6", { album: "The Anthology", artist: "Cy", art: "yes" }),
  ];
  const details = lookup({ 3: { albumArtist: "Ann", year: 2004, track: 1 }, 1: { year: 2001, track: 3 }, 2: { track: 2 } });
  const albums = groupAlbums(songs, details);
  assert.deepEqual(albums.map((album) => [album.title, album.artist, album.year, ids(albumOrder(album.songs, details))]), [
    ["The Anthology", "Cy", undefined, ["6"]],
    ["Blue", "Ann", 2004, ["3", "2", "1"]],
    ["Blue", "Bob", undefined, ["4"]],
  ]);
  assert.equal(albums[0].cover.id, "6");
});

test("artists list by name without The; an artist's songs include albums filed under them", () => {
  const songs = [
    song("1", { artist: "The Cure" }),
    song("2", { artist: "abba" }),
    song("3", { artist: "ABBA " }),
    song("4", { artist: "" }),
    song("5", { artist: "Guest", album: "Gold" }),
  ];
  assert.deepEqual(groupArtists(songs).map((artist) => [artist.name, ids(artist.songs)]), [
    ["abba", ["2", "3"]],
    ["The Cure", ["1"]],
    ["Guest", ["5"]],
  ]);
  assert.deepEqual(ids(artistSongs(songs, "abba", lookup({ 5: { albumArtist: "ABBA" } }))), ["2", "3", "5"]);
});

test("a range of rows is taken in either direction; sizes read as a file manager shows them", () => {
  const songs = ["a", "b", "c", "d"].map((id) => song(id));
  assert.deepEqual(rangeIds(songs, 1, 3), ["b", "c", "d"]);
  assert.deepEqual(rangeIds(songs, 2, 0), ["a", "b", "c"]);
  const sizes = [[512, "512 bytes"], [5234567, "5.2 MB"], [12_300_000, "12 MB"], [-1, ""], ["7", ""]];
  for (const [bytes, expected] of sizes) assert.equal(formatSize(bytes), expected, String(bytes));
});

test("saved browsing choices are read field by field; anything unexpected reads as the default", async () => {
  const { readBrowse } = await import("../../../frontend/js/model/storage.js");
  const { isSortColumn } = await import("../../../frontend/js/pure/browse.js");
  const defaults = { view: "home", tab: "songs", album: null, artist: null, sort: null };
  const cases = [
    [undefined, defaults],
    ["albums", defaults],
    [{ view: "library", tab: "albums", album: "ann\u0000blue", sort: { key: "year", reverse: true } },
      { view: "library", tab: "albums", album: "ann\u0000blue", artist: null, sort: { key: "year", reverse: true } }],
    [{ view: "search", tab: "playlists", album: 3, artist: "", sort: { key: "colour" } }, defaults],
    [{ tab: "artists", artist: "abba", sort: { key: "title", reverse: "yes" } },
      { ...defaults, tab: "artists", artist: "abba", sort: { key: "title", reverse: false } }],
  ];
  for (const [saved, expected] of cases) assert.deepEqual(readBrowse(saved, isSortColumn), expected, JSON.stringify(saved));
});

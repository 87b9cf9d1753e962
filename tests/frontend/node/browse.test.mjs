// Sorting and grouping of the library's Songs, Albums and Artists views.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  sortSongs, songOrder, orderedSongs, orderWithin, albumOrder, groupAlbums, albumOf, groupArtists, artistSongs,
  rangeIds, sortText, formatSize, withDiscHeadings,
} from "../../../frontend/js/pure/browse.js";
import { stepSize } from "../../../frontend/js/pure/steps.js";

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

test("a field of several values sorts by its first: artists joined with \", \", titles with \" / \"", () => {
  const songs = [
    song("a", { title: "Zebra / Aardvark", artist: "Mika, Abel" }),
    song("b", { title: "Lynx", artist: "Lena" }),
    song("c", { title: "Aardvark", artist: "Zola, Abel" }),
  ];
  assert.deepEqual(ids(sortSongs(songs, "title")), ["c", "b", "a"]);
  assert.deepEqual(ids(sortSongs(songs, "artist")), ["b", "a", "c"]);
  // A song with a second artist stays on its album, filed under the first.
  const album = [song("x", { album: "Lanterns", artist: "Ana Ruiz" }), song("y", { album: "Lanterns", artist: "Ana Ruiz, Bo Lind" })];
  const albums = groupAlbums(album, lookup({ x: { track: 1 }, y: { track: 2 } }));
  assert.deepEqual(albums.map((found) => [found.artist, ids(found.songs)]), [["Ana Ruiz", ["x", "y"]]]);
});

test("an album of more than one disc gets a heading before each disc; one of one disc none", () => {
  const songs = [song("a"), song("b"), song("c"), song("d")];
  const heading = (item) => ("disc" in item && !("id" in item) ? `Disc ${item.disc}` : item.id);
  const discs = lookup({ a: { disc: 1, track: 1 }, b: { track: 2 }, c: { disc: 2, track: 1 }, d: { disc: 3 } });
  assert.deepEqual(withDiscHeadings(songs, discs).map(heading), ["Disc 1", "a", "b", "Disc 2", "c", "Disc 3", "d"]);
  assert.equal(withDiscHeadings(songs, lookup({ a: { disc: 1 }, c: { disc: 1 } })), null);
  assert.equal(withDiscHeadings(songs), null);
  assert.equal(withDiscHeadings([], discs), null);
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

test("# orders by album, then disc, then track, both ways; numbered songs without an album follow every album", () => {
  const songs = [
    song("a", { album: "Abbey Road" }),
    song("b", { album: "Abbey" }),
    song("c", { album: "abbey road" }),
    song("d", { album: "" }),
    song("e", { album: "The Zoo" }),
    song("f", { album: "Abbey Road" }),
    song("g", { album: "" }),
    song("h", { album: "Abbey" }),
  ];
  const details = lookup({
    a: { disc: 2, track: 1 },
    b: { track: 12 },
    c: { disc: 1, track: 3 },
    d: { track: 1 },
    // A number past what the column can tell apart sorts with the largest.
    e: { disc: 123456, track: 1e9 },
    f: { disc: 1, track: 3 },
    h: { track: 2.5 },
  });
  const cases = [
    [false, ["h", "b", "c", "f", "a", "e", "d", "g"]],
    [true, ["d", "e", "a", "c", "f", "b", "h", "g"]],
  ];
  for (const [reverse, expected] of cases) {
    assert.deepEqual(ids(sortSongs(songs, "number", reverse, details)), expected, reverse ? "reversed" : "ascending");
  }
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

test("songs of several artists under one title form one Various Artists album only when they look like one release", () => {
  // Each case: songs as [id, artist, album, details], then the albums as
  // [title, artist, ids in library order], ordered as the grid shows them.
  const cases = [
    ["a compilation without album artist: distinct track numbers",
      [["1", "Ann", "Now 50", { track: 1 }], ["2", "Bob", "now 50", { track: 2 }], ["3", "Cy", "Now 50", { track: 3 }]],
      [["Now 50", "Various Artists", ["1", "2", "3"]]]],
    ["two releases sharing a title: both have a track 1",
      [["1", "Ann", "Greatest Hits", { track: 1 }], ["2", "Bob", "Greatest Hits", { track: 1 }], ["3", "Bob", "Greatest Hits", { track: 2 }]],
      [["Greatest Hits", "Ann", ["1"]], ["Greatest Hits", "Bob", ["2", "3"]]]],
    ["the same track number on another disc is no clash",
      [["1", "Ann", "Box", { track: 1, disc: 1 }], ["2", "Bob", "Box", { track: 1, disc: 2 }]],
      [["Box", "Various Artists", ["1", "2"]]]],
    ["an album artist files songs under it, whatever each song's artist",
      [["1", "Ann", "Duets", { albumArtist: "Ann", track: 1 }], ["2", "Bob", "Duets", { albumArtist: "Ann", track: 1, disc: 2 }]],
      [["Duets", "Ann", ["1", "2"]]]],
    ["a song without album artist joins the album its artist is album artist of",
      [["1", "Ann", "Live", { albumArtist: "Ann", track: 1 }], ["2", "Ann", "Live", { track: 2 }], ["3", "Bob", "Live", { track: 1 }]],
      [["Live", "Ann", ["1", "2"]], ["Live", "Bob", ["3"]]]],
    ["one artist is one album, numbered or not",
      [["1", "Ann", "Solo", { track: 1 }], ["2", "ann", "Solo", { track: 1 }], ["3", "Ann", "Solo", undefined]],
      [["Solo", "Ann", ["1", "2", "3"]]]],
  ];
  for (const [name, rows, expected] of cases) {
    const songs = rows.map(([id, artist, album]) => song(id, { artist, album }));
    const details = lookup(Object.fromEntries(rows.map(([id, , , fields]) => [id, fields])));
    const albums = groupAlbums(songs, details);
    assert.deepEqual(albums.map((album) => [album.title, album.artist, ids(album.songs)]), expected, name);
    assert.equal(new Set(albums.map((album) => album.key)).size, albums.length, `${name}: keys differ`);
    for (const album of albums) for (const item of album.songs) assert.equal(albumOf(albums, item.id), album, name);
    assert.equal(albumOf(albums, "elsewhere"), null, name);
  }
  // "Various Artists" as a real artist's name is not the compilation's key.
  const named = groupAlbums([song("1", { artist: "Various Artists", album: "Mix" }), song("2", { artist: "Ann", album: "Mix" }),
    song("3", { artist: "Bob", album: "Mix" })], lookup({ 1: { albumArtist: "Various Artists", track: 1 }, 2: { track: 2 }, 3: { track: 3 } }));
  assert.equal(named.length, 2);
  assert.notEqual(named[0].key, named[1].key);
});

// Over more songs than a step of the sort takes (steps.js), so that its
// runs are merged.
test("both directions of a sort keep ties in library order and missing values last, with many ties", () => {
  const songs = [];
  const count = 3 * stepSize + 61;
  for (let index = 0; index < count; index += 1) {
    songs.push(song(`s${(index * 37) % count}`, { title: ["b", "The A", "c", "", "a"][index % 5] }));
  }
  const place = new Map(songs.map((item, index) => [item.id, index]));
  const years = (id) => (Number(id.slice(1)) % 7 === 0 ? undefined : { year: 1990 + (Number(id.slice(1)) % 3) });
  const valueOf = {
    title: (item) => sortText(item.title) || undefined,
    year: (item) => years(item.id)?.year,
  };
  for (const key of Object.keys(valueOf)) {
    for (const reverse of [false, true]) {
      const sorted = sortSongs(songs, key, reverse, years);
      assert.deepEqual([...ids(sorted)].sort(), [...ids(songs)].sort(), `${key}: every song once`);
      for (let index = 1; index < sorted.length; index += 1) {
        const [a, b] = [valueOf[key](sorted[index - 1]), valueOf[key](sorted[index])];
        const label = `${key}${reverse ? " reversed" : ""} at ${index}`;
        if (a === undefined) assert.equal(b, undefined, label);
        if (b === undefined || a === b) {
          if (a === b) assert.ok(place.get(sorted[index - 1].id) < place.get(sorted[index].id), label);
          continue;
        }
        assert.ok(reverse ? a > b : a < b, label);
      }
    }
  }
});

test("the order of some of the songs, taken from the order of all of them, is the order a sort of them gives", () => {
  const songs = [];
  for (let index = 0; index < 500; index += 1) {
    songs.push(song(`s${index}`, { title: ["b", "The A", "c", "", "a"][(index * 7) % 5], album: index % 4 ? "x" : "" }));
  }
  const details = (id) => (Number(id.slice(1)) % 6 === 0 ? undefined : { year: 1990 + (Number(id.slice(1)) % 4) });
  const pickings = {
    none: () => false,
    all: () => true,
    "every third": (index) => index % 3 === 0,
    scattered: (index) => (index * 7919) % 11 < 4,
  };
  for (const key of ["title", "year", "number"]) {
    const order = songOrder(songs, key, details);
    for (const [name, picked] of Object.entries(pickings)) {
      const within = songs.filter((_, index) => picked(index));
      for (const reverse of [false, true]) {
        assert.deepEqual(ids(orderedSongs(within, orderWithin(order, songs, within), reverse)),
          ids(sortSongs(within, key, reverse, details)), `${key}, ${name}${reverse ? ", reversed" : ""}`);
      }
    }
  }
  // Songs out of the library's order, or not in it, cannot be walked.
  const order = songOrder(songs, "title");
  assert.equal(orderWithin(order, songs, [songs[2], songs[1]]), null);
  assert.equal(orderWithin(order, songs, [song("elsewhere")]), null);
  assert.equal(orderWithin(order, songs.slice(1), []), null);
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
  const defaults = { view: "home", list: "", tab: "songs", album: null, artist: null, sort: null };
  const cases = [
    [undefined, defaults],
    ["albums", defaults],
    [{ view: "library", tab: "albums", album: "ann\u0000blue", sort: { key: "year", reverse: true } },
      { view: "library", list: "", tab: "albums", album: "ann\u0000blue", artist: null, sort: { key: "year", reverse: true } }],
    [{ view: "library", list: "k2-x" }, { ...defaults, view: "library", list: "k2-x" }],
    [{ list: 7 }, defaults],
    [{ view: "search", tab: "playlists", album: 3, artist: "", sort: { key: "colour" } }, defaults],
    [{ tab: "artists", artist: "abba", sort: { key: "title", reverse: "yes" } },
      { ...defaults, tab: "artists", artist: "abba", sort: { key: "title", reverse: false } }],
  ];
  for (const [saved, expected] of cases) assert.deepEqual(readBrowse(saved, isSortColumn), expected, JSON.stringify(saved));
});

test("an album's years: one, a compilation's range, or none", async () => {
  const { albumYears, groupAlbums } = await import("../../../frontend/js/pure/browse.js");
  const songs = [
    { id: "a", title: "One", artist: "Ann", album: "Hits" },
    { id: "b", title: "Two", artist: "Ann", album: "Hits" },
    { id: "c", title: "Three", artist: "Ann", album: "Hits" },
    { id: "d", title: "Solo", artist: "Bo", album: "Single" },
    { id: "e", title: "Bare", artist: "Cy", album: "Unknown" },
  ];
  const years = { a: 2012, b: 2004, c: 2008, d: 1999 };
  const albums = groupAlbums(songs, (id) => (years[id] ? { year: years[id] } : null));
  const byTitle = Object.fromEntries(albums.map((album) => [album.title, albumYears(album)]));
  assert.deepEqual(byTitle, { Hits: "2004–2012", Single: "1999", Unknown: "" });
});

// The library filter is built for speed (a table of distinct tokens, a
// narrowing filter for typing on, ASCII short cuts); here it must give exactly
// what the matching rules, written out plainly below, give, over a generated
// library with accents, Greek, punctuation and numbers and over queries typed
// one character at a time with typos in them.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  fold, matchesPrefix, filterSongs, narrowingFilter, narrows, filterWords, prepareTokens, searchField,
} from "../../../frontend/js/pure/matcher.js";
import { SongTable } from "../../../frontend/js/pure/song-table.js";

// The rules, as plainly as they can be written.
function plainFold(value) {
  if (value === undefined || value === null) return "";
  return String(value).normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

function plainOneEdit(first, second) {
  if (Math.abs(first.length - second.length) > 1) return false;
  const [a, b] = first.length <= second.length ? [first, second] : [second, first];
  let i = 0;
  while (i < a.length && a[i] === b[i]) i += 1;
  if (i === a.length) return true;
  if (a.length !== b.length) return a.slice(i) === b.slice(i + 1);
  if (a.slice(i + 1) === b.slice(i + 1)) return true;
  return a[i] === b[i + 1] && a[i + 1] === b[i] && a.slice(i + 2) === b.slice(i + 2);
}

function plainMatchesPrefix(input, token) {
  const length = input.length;
  if (length < 3) return false;
  return [length - 1, length, length + 1].some((n) => plainOneEdit(input, token.slice(0, n)));
}

function plainField(song) {
  const field = [song.title, song.artist, song.album].map(plainFold).join(" ");
  return { field, tokens: field.split(/[^\p{L}\p{N}]+/u).filter(Boolean) };
}

function plainFilter(songs, text, fields) {
  const folded = plainFold(text).trim();
  const words = folded ? folded.split(/\s+/) : [];
  if (words.length === 0) return songs;
  return songs.filter((song) => {
    const { field, tokens } = fields.get(song);
    return words.every((word) => field.includes(word) || tokens.some((token) => plainMatchesPrefix(word, token)));
  });
}

// A small seeded generator, so that a failure can be reproduced.
function generator(seed) {
  let value = seed;
  return (limit) => {
    value = (value * 1103515245 + 12345) % 2147483648;
    return value % limit;
  };
}

const parts = [
  "night", "nights", "café", "CAFÉ", "Noël", "naïve", "ΣΟΦΙΑ", "Σοφίας", "straße", "İstanbul", "morning",
  "light", "l'été", "rock'n'roll", "AC/DC", "2024", "x86", "déjà-vu", "ab", "ba", "abc", "acb", "Ångström",
  "日本", "𝄞clef", "e\u0301te\u0301", "under_score", "moon", "mono", "noon",
];

function library(random, count) {
  const phrase = (words) => Array.from({ length: 1 + random(words) }, () => parts[random(parts.length)]).join(" ");
  return Array.from({ length: count }, (_, index) => ({
    id: String(index),
    title: phrase(4),
    artist: phrase(2),
    album: random(3) === 0 ? undefined : phrase(3),
  }));
}

// A query as a listener types it: words of the library, often with one typo.
function query(random) {
  const typo = (word) => {
    const at = random(word.length + 1);
    switch (random(5)) {
      case 0: return word.slice(0, at) + word.slice(at + 1);
      case 1: return word.slice(0, at) + "xe"[random(2)] + word.slice(at);
      case 2: return word.slice(0, at) + "o" + word.slice(at + 1);
      case 3: return word.slice(0, at) + word.slice(at + 1, at + 2) + word.slice(at, at + 1) + word.slice(at + 2);
      default: return word;
    }
  };
  const count = 1 + random(3);
  return Array.from({ length: count }, () => typo(parts[random(parts.length)])).join(" ");
}

test("fold and matchesPrefix agree with the plain rules", () => {
  const random = generator(7);
  const texts = [...parts, "", "ASCII Only 123", "Ünïcödé"];
  for (const text of texts) assert.equal(fold(text), plainFold(text), text);
  const alphabet = "abcn";
  const word = (length) => Array.from({ length }, () => alphabet[random(alphabet.length)]).join("");
  for (let round = 0; round < 20000; round += 1) {
    const input = word(random(6));
    const token = word(random(8));
    assert.equal(matchesPrefix(input, token), plainMatchesPrefix(input, token), `${input} / ${token}`);
  }
  // Every word of 3 and 4 characters against every token of up to 5 over a
  // small alphabet: each place and kind of edit, and every short token.
  const every = (length) => (length === 0 ? [""] : every(length - 1).flatMap((text) => [..."abc"].map((c) => text + c)));
  const tokens = [0, 1, 2, 3, 4, 5].flatMap(every);
  for (const input of [...every(3), ...every(4)]) {
    for (const token of tokens) {
      if (matchesPrefix(input, token) !== plainMatchesPrefix(input, token)) assert.fail(`${input} / ${token}`);
    }
  }
});

// Latin text folds a character at a time; that must give what normalising
// the whole text gives, for every such character beside every other one
// (marks before and after letters, two marks in a row, case by context).
test("fold agrees with the plain rules on every pair of Latin characters and marks", () => {
  const characters = ["a", "Z", " ", "1"];
  for (let code = 0x80; code < 0x250; code += 1) characters.push(String.fromCharCode(code));
  for (let code = 0x300; code < 0x370; code += 1) characters.push(String.fromCharCode(code));
  for (const first of characters) {
    for (const second of characters) {
      const text = first + second;
      if (fold(text) !== plainFold(text)) assert.equal(fold(text), plainFold(text), JSON.stringify(text));
    }
  }
  // Beside text that is not Latin, the whole text is normalised.
  for (const text of ["ÉΣ", "aΣ b", "Åα\u0301", "ñ\u05b0\u0301", "Ç日本"]) assert.equal(fold(text), plainFold(text), text);
});

// A song is prepared on first use, matched by its folded texts once it is,
// and by its numbered tokens after that; the rules hold in each state, and
// with a library part way through.
const preparations = [
  ["none", () => {}],
  ["every other song folded", (song, index) => index % 2 === 0 && searchField(song)],
  ["every other song numbered", (song, index) => index % 2 === 0 && prepareTokens(song)],
  ["a third each: none, folded, numbered", (song, index) => [() => {}, searchField, prepareTokens][index % 3](song)],
  ["all numbered", (song) => prepareTokens(song)],
];
for (const [name, prepare] of preparations) {
  test(`the filter and the narrowing filter show what the plain rules show, keystroke by keystroke (prepared: ${name})`, () => {
    const random = generator(42);
    const songs = library(random, 200);
    songs.forEach(prepare);
    keystrokesAgree(random, songs);
  });
}

// The library's own songs live in a table (pure/song-table.js), their
// filter texts kept by row: the same rules hold for them in each state of
// preparation, and after the host changed some of them (a new object in the
// same row, its texts prepared again).
for (const [name, prepare] of preparations) {
  test(`songs of the library's table are filtered as records are (prepared: ${name})`, () => {
    const random = generator(43);
    const table = new SongTable();
    const songs = library(random, 200).map((record) => table.add(record));
    songs.forEach(prepare);
    keystrokesAgree(random, songs);
    for (let index = 0; index < songs.length; index += 7) {
      const record = library(random, 1)[0];
      songs[index] = table.replace(songs[index].row, { ...record, id: songs[index].id });
    }
    songs.forEach(prepare);
    keystrokesAgree(random, songs);
  });
}

// Thousands of distinct tokens, as a large library has (numbers, names):
// the table that numbers them grows several times on the way, and a token
// must still be found again after it moved.
test("the filter shows what the plain rules show once thousands of distinct tokens are numbered", () => {
  const random = generator(5);
  const name = (index) => `${"mnr"[index % 3]}${(index * 7919).toString(36)}`;
  const songs = Array.from({ length: 6000 }, (_, index) => ({
    id: String(index),
    title: `${name(index)} ${parts[index % parts.length]}`,
    artist: name(index + 1),
    album: index % 4 ? `${name(random(6000))} ${index}` : undefined,
  }));
  songs.forEach((song, index) => index % 3 !== 0 && prepareTokens(song));
  const fields = new Map(songs.map((song) => [song, plainField(song)]));
  for (let round = 0; round < 40; round += 1) {
    const token = name(random(6000));
    const at = 1 + random(token.length - 1);
    for (const text of [token, token.slice(0, at) + token.slice(at + 1), `${token.slice(0, at)}x${token.slice(at)}`]) {
      const expected = plainFilter(songs, text, fields).map((song) => song.id);
      assert.deepEqual(filterSongs(songs, text).map((song) => song.id), expected, text);
    }
  }
});

function keystrokesAgree(random, songs) {
  const fields = new Map(songs.map((song) => [song, plainField(song)]));
  const filter = narrowingFilter();
  for (let round = 0; round < 30; round += 1) {
    const text = query(random);
    // Typing on, then deleting back to nothing, as the search box sees it.
    const steps = [];
    for (let length = 1; length <= text.length; length += 1) steps.push(text.slice(0, length));
    for (let length = text.length - 1; length >= 0; length -= 1) steps.push(text.slice(0, length));
    for (const step of steps) {
      const expected = plainFilter(songs, step, fields).map((song) => song.id);
      assert.deepEqual(filterSongs(songs, step).map((song) => song.id), expected, JSON.stringify(step));
      assert.deepEqual(filter(songs, step).map((song) => song.id), expected, JSON.stringify(step));
    }
  }
}

// The narrowing filter keeps what each word left; a word changed, added or
// taken away before or between others must not reuse a stale step.
test("the narrowing filter shows what the plain rules show when words change anywhere in the text", () => {
  const random = generator(11);
  const songs = library(random, 300);
  songs.forEach((song, index) => index % 2 === 0 && prepareTokens(song));
  const fields = new Map(songs.map((song) => [song, plainField(song)]));
  const sequences = [
    ["night ca", "night caf", "nigt caf", "nigth caf", "night caf", "night", "night caf moon"],
    ["ab moon", "abc moon", "ab moon", "a moon", "moon", "moon ab", "moon abc", "moon abc 2024"],
    ["café noël", "noël café", "noël", "noël café", "caf noël", "café noël mono", "café mono", "café noël mono"],
    ["x86 rock", "x86 rock night", "x8 rock night", "x86 rock night", "x86 rck night", "x86 rock nigh"],
    ["morning light", "morning", "mornin", "morning", "morning light", "morning light", "light morning"],
  ];
  for (const sequence of sequences) {
    const filter = narrowingFilter();
    for (const step of sequence) {
      const expected = plainFilter(songs, step, fields).map((song) => song.id);
      assert.deepEqual(filter(songs, step).map((song) => song.id), expected, `${sequence.join(" → ")}: ${step}`);
    }
    // Another list in between, then the first again.
    assert.deepEqual(filter(songs.slice(1), sequence[0]).map((song) => song.id),
      plainFilter(songs.slice(1), sequence[0], fields).map((song) => song.id));
    assert.deepEqual(filter(songs, sequence[1]).map((song) => song.id),
      plainFilter(songs, sequence[1], fields).map((song) => song.id));
  }
});

test("the narrowing filter starts again when the list changes or a word stops growing at its end", () => {
  const songs = [
    { id: "a", title: "Morning", artist: "" },
    { id: "b", title: "Hmr Zzz", artist: "" },
  ];
  const filter = narrowingFilter();
  // "mr" matches only as a substring; "mro" also fuzzily (morning).
  assert.deepEqual(filter(songs, "mr").map((song) => song.id), ["b"]);
  assert.deepEqual(filter(songs, "mro").map((song) => song.id), ["a"]);
  const more = [...songs, { id: "c", title: "Morningside", artist: "" }];
  assert.deepEqual(filter(more, "mro").map((song) => song.id), ["a", "c"]);
  assert.deepEqual(filter(more, "mor").map((song) => song.id), ["a", "c"]);

  const cases = [
    [[], ["night"], true],
    [["nig"], ["nigh"], true],
    [["nig"], ["nig", "ca"], true],
    [["ni"], ["nig"], false], // fuzzy matching begins at 3 characters
    [["nigh"], ["nig"], false],
    [["nig", "ca"], ["nig"], false],
    [["nig"], ["xnig"], false],
  ];
  for (const [before, after, expected] of cases) assert.equal(narrows(before, after), expected, `${before} → ${after}`);
  assert.deepEqual(filterWords("  Night   CAFÉ "), ["night", "cafe"]);
});

// What a song is matched against is kept on the song; a copy made by
// spreading carries it along, and a frozen song cannot keep it. Each must
// still be matched by its own texts, also when its artist or album is shared
// with songs prepared before.
test("a copy of a prepared song and a frozen song are matched by their own texts", () => {
  const original = { id: "a", title: "Morning Light", artist: "Café Noir", album: "Dawn" };
  const neighbour = { id: "b", title: "Night", artist: "Café Noir", album: "Dawn" };
  prepareTokens(original);
  prepareTokens(neighbour);
  const copy = { ...original, id: "c", title: "Ghost River" };
  const frozen = Object.freeze({ id: "d", title: "Ghost Rivr", artist: "Cafe Noir", album: "Dusk" });
  const songs = [original, neighbour, copy, frozen];
  const fields = new Map(songs.map((song) => [song, plainField(song)]));
  for (const text of ["morning", "ghost", "rivr", "mornign", "cafe", "noir dusk", "dawn ghost", "lihgt"]) {
    const expected = plainFilter(songs, text, fields).map((song) => song.id);
    assert.deepEqual(filterSongs(songs, text).map((song) => song.id), expected, text);
    assert.deepEqual(narrowingFilter()(songs, text).map((song) => song.id), expected, text);
  }
  assert.deepEqual(filterSongs(songs, "ghost").map((song) => song.id), ["c", "d"]);
});

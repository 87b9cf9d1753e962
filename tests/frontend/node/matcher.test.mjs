import { test } from "node:test";
import assert from "node:assert/strict";
import { fold, oneEdit, matchesPrefix, filterSongs } from "../../../frontend/js/pure/matcher.js";

const song = (title, artist = "", album) => ({ id: title, title, artist, album });

test("fold drops accents and case, and reads a missing text as empty", () => {
  const cases = [
    ["Café", "cafe"],
    ["CAFÉ", "cafe"],
    ["Ångström Œuvre", "angstrom œuvre"],
    [undefined, ""],
    [null, ""],
  ];
  for (const [input, expected] of cases) assert.equal(fold(input), expected, String(input));
});

test("oneEdit accepts one insertion, deletion, replacement or neighbour swap", () => {
  const cases = [
    ["night", "night", true],
    ["nigt", "night", true], // one deleted
    ["nightt", "night", true], // one inserted
    ["nighx", "night", true], // one replaced
    ["nihgt", "night", true], // neighbours swapped
    ["mornign", "morning", true],
    ["ngith", "night", false], // two apart
    ["nt", "night", false], // length differs by more than one
    ["abcd", "badc", false], // two swaps
    ["", "a", true],
  ];
  for (const [a, b, expected] of cases) {
    assert.equal(oneEdit(a, b), expected, `${a} / ${b}`);
    assert.equal(oneEdit(b, a), expected, `${b} / ${a}`);
  }
});

test("matchesPrefix needs three characters and compares against the token's start", () => {
  const cases = [
    ["nig", "night", true],
    ["nihg", "night", true],
    ["nxg", "night", true],
    ["ni", "night", false], // too short for a fuzzy match
    ["nightly", "night", false], // two longer than the whole token
    ["nightl", "night", true],
    ["xyz", "night", false],
  ];
  for (const [input, token, expected] of cases) assert.equal(matchesPrefix(input, token), expected, `${input} / ${token}`);
});

test("the library filter finds songs through typos, accents and inner substrings", () => {
  const morning = song("Morning Light", "Ann Lee", "Dawn");
  const night = song("Night Drive", "Ben Ode");
  const cafe = song("Le Café", "Chloé");
  const shout = song("CAFÉ NOIR", "Dee", "Night Sessions");
  const songs = [morning, night, cafe, shout];
  const cases = [
    ["mornign", [morning]],
    ["nigt", [night, shout]],
    ["nihgt", [night, shout]],
    ["cafe", [cafe, shout]],
    ["CAFE", [cafe, shout]],
    ["ight", [morning, night, shout]], // inside another word
    ["night cafe", [shout]], // every word must match
    ["ve", [night]], // a short word as a substring
    ["nx", []], // would be one edit from "n" but is too short to be fuzzy
    ["dawn ann", [morning]],
    ["   ", songs],
    ["", songs],
    ["zzz", []],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual(filterSongs(songs, text).map((item) => item.id), expected.map((item) => item.id), JSON.stringify(text));
  }
});

test("a song without an album or artist still filters by its title", () => {
  assert.deepEqual(filterSongs([{ id: "x", title: "Solo" }], "solo").map((item) => item.id), ["x"]);
});

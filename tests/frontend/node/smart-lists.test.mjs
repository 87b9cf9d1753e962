import { test } from "node:test";
import assert from "node:assert/strict";
import { smartListSongs, smartListSize } from "../../../frontend/js/pure/smart-lists.js";
import { windowTitle } from "../../../frontend/js/outlets/window-title.js";

// Library songs a to f in library order, and their details; "f" has none.
const songs = ["a", "b", "c", "d", "e", "f"].map((id) => ({ id, title: id }));
const details = new Map([
  ["a", { id: "a", added: 100, plays: 2, lastPlayed: 50 }],
  ["b", { id: "b", added: 300, plays: 0 }],
  ["c", { id: "c", added: 200, plays: 5, lastPlayed: 10 }],
  ["d", { id: "d", added: 300, plays: 2, lastPlayed: 90 }],
  ["e", { id: "e", plays: "7" }],
]);
const detailsFor = (id) => details.get(id) || null;
const ids = (list) => list.map((song) => song.id);

test("smart lists order the library by the statistics", () => {
  const cases = [
    // Newest first; equal dates keep library order; unknown dates are left out.
    ["smart:recent", ["b", "d", "c", "a"]],
    // Most plays first, ties broken by the latest play; a play count that is
    // not a number counts as none.
    ["smart:most", ["c", "d", "a"]],
    // No recorded play, unknown details included, in library order.
    ["smart:never", ["b", "e", "f"]],
    ["smart:unknown", []],
  ];
  for (const [id, expected] of cases) assert.deepEqual(ids(smartListSongs(id, songs, detailsFor)), expected, id);
});

test("recently added and most played keep only the first hundred", () => {
  const many = Array.from({ length: smartListSize + 20 }, (_, index) => ({ id: `s${index}` }));
  const lookup = (id) => ({ id, added: Number(id.slice(1)) + 1, plays: 1 });
  const recent = smartListSongs("smart:recent", many, lookup);
  assert.equal(recent.length, smartListSize);
  assert.equal(recent[0].id, `s${smartListSize + 19}`);
  assert.equal(smartListSongs("smart:most", many, lookup).length, smartListSize);
});

test("the window title names the song and its artist, else the app", () => {
  const cases = [
    [null, "Orvina"],
    [{ title: "Night Drive", artist: "Kavinsky" }, "Night Drive — Kavinsky"],
    [{ title: "Night Drive", artist: "" }, "Night Drive"],
    [{ title: "Night Drive", artist: "  " }, "Night Drive"],
    [{ title: "", artist: "Kavinsky" }, "Kavinsky"],
    [{ title: "", artist: "" }, "Orvina"],
    [{ title: 7 }, "Orvina"],
  ];
  for (const [song, expected] of cases) assert.equal(windowTitle(song), expected, JSON.stringify(song));
});

import { test } from "node:test";
import assert from "node:assert/strict";
import { readDelta, applyDelta } from "../../../frontend/js/pure/library-delta.js";

const id = (digit) => digit.repeat(64);
const track = (digit, title = `Song ${digit}`) => ({ id: id(digit), title, artist: "", album: "", ext: ".mp3", art: "" });

test("a change keeps only tracks with a library id and text ids; nothing usable reads as null", () => {
  const cases = [
    [null, null],
    ["text", null],
    [{}, null],
    [{ added: [], removed: [] }, null],
    [{ added: [null, 7, { id: "short" }, { id: id("A") }, track("a")], removed: [7, null] }, { added: [track("a")], removed: [] }],
    [{ added: "x", removed: [id("b"), {}] }, { added: [], removed: [id("b")] }],
  ];
  for (const [payload, expected] of cases) assert.deepEqual(readDelta(payload), expected, JSON.stringify(payload));
});

test("changes apply by id: removals first, repeats change nothing, an altered track keeps its place", () => {
  const tracks = [track("1"), track("2"), track("3")];
  const index = new Map(tracks.map((entry) => [entry.id, entry]));
  const titles = () => tracks.map((entry) => entry.title);
  const steps = [
    [{ added: [track("4")], removed: [] }, true, ["Song 1", "Song 2", "Song 3", "Song 4"]],
    [{ added: [track("4")], removed: [] }, false, ["Song 1", "Song 2", "Song 3", "Song 4"]],
    [{ added: [], removed: [id("9"), id("2")] }, true, ["Song 1", "Song 3", "Song 4"]],
    [{ added: [], removed: [id("2")] }, false, ["Song 1", "Song 3", "Song 4"]],
    // Removed, then added again in one change: it comes back, at the end.
    [{ added: [track("1")], removed: [id("1")] }, true, ["Song 3", "Song 4", "Song 1"]],
    [{ added: [track("3", "Renamed"), track("5"), track("5")], removed: [] }, true, ["Renamed", "Song 4", "Song 1", "Song 5"]],
  ];
  for (const [delta, changed, expected] of steps) {
    assert.equal(applyDelta(tracks, index, delta), changed, JSON.stringify(delta));
    assert.deepEqual(titles(), expected);
    assert.deepEqual([...index.keys()].sort(), tracks.map((entry) => entry.id).sort());
  }
  // An unchanged track keeps its object, so what was prepared for it stays.
  const kept = tracks[1];
  applyDelta(tracks, index, { added: [{ ...kept }], removed: [] });
  assert.equal(tracks[1], kept);
});

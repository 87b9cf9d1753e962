import { test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { state } from "../../../frontend/js/model/state.js";
import {
  preferencesKey, playheadKey, readPreferences, readVolume, readFlag, readAutoplay, readFloating, readLists,
  preferencesRecord, savePreferences, savePosition,
} from "../../../frontend/js/model/storage.js";

// A local storage that keeps texts in a map and can be told to throw.
function fakeStorage({ failRead = false, failWrite = false } = {}) {
  const items = new Map();
  return {
    items,
    getItem(key) {
      if (failRead) throw new Error("denied");
      return items.has(key) ? items.get(key) : null;
    },
    setItem(key, value) {
      if (failWrite) throw new Error("quota");
      items.set(key, String(value));
    },
  };
}

beforeEach(() => {
  state.selected = null;
  state.pendingSeek = 0;
  state.lastStoredTime = -1;
  state.onlineTracks = new Map();
  state.lists = [];
  state.queue = [];
  state.originalOrder = [];
  state.continuationSeeds = [];
});

afterEach(() => {
  delete globalThis.localStorage;
});

test("readPreferences gives an empty record for absent, broken, false-like or unreadable text", () => {
  const cases = [
    [undefined, {}],
    ["not json {", {}],
    ["null", {}],
    ["false", {}],
    ["0", {}],
    ['""', {}],
    ['{"volume":0.3}', { volume: 0.3 }],
  ];
  for (const [text, expected] of cases) {
    globalThis.localStorage = fakeStorage();
    if (text !== undefined) globalThis.localStorage.items.set(preferencesKey, text);
    assert.deepEqual(readPreferences(), expected, String(text));
  }
  globalThis.localStorage = fakeStorage({ failRead: true });
  assert.deepEqual(readPreferences(), {});
  delete globalThis.localStorage;
  assert.deepEqual(readPreferences(playheadKey), {});
});

test("the reading rules of the preferences fields", () => {
  const volumes = [[1.7, 1], [-3, 0], ["0.5", 0.85], [0.5, 0.5], [undefined, 0.85], [NaN, 0.85], [Infinity, 0.85], [0, 0]];
  for (const [value, expected] of volumes) assert.equal(readVolume(value), expected, `volume ${value}`);
  const autoplay = [[0, true], [undefined, true], ["false", true], [null, true], [false, false], [true, true]];
  for (const [value, expected] of autoplay) assert.equal(readAutoplay(value), expected, `autoplay ${value}`);
  const flags = [[1, true], ["yes", true], [0, false], [undefined, false], ["", false]];
  for (const [value, expected] of flags) assert.equal(readFlag(value), expected, `flag ${value}`);
  assert.deepEqual(readFloating(undefined), { enabled: true, edge: "top" });
  assert.deepEqual(readFloating({ edge: "left" }), { enabled: true, edge: "left" });
  assert.deepEqual(readFloating("left"), { enabled: true, edge: "top" });
});

test("playlists without a text id, a text name or a track array are dropped", () => {
  const good = { id: "a-b-c", name: "Road", tracks: ["x", 5] };
  const lists = [good, { id: "n", tracks: [] }, { id: 3, name: "N", tracks: [] }, { id: "t", name: "T", tracks: "x" }, null, "list"];
  assert.deepEqual(readLists(lists), [good]);
  assert.deepEqual(readLists({ 0: good }), []);
  assert.deepEqual(readLists(undefined), []);
});

test("the written record has its fields in order and leaves out undefined ones", () => {
  state.appearance = { palette: "carbon" };
  state.lists = [{ id: "l", name: "L", tracks: ["abc"] }];
  state.onlineTracks = new Map([["abcdefghijk", { id: "abcdefghijk", title: "T", artist: "A", cover: "", mirrors: [], stream: "https://s/x", extra: 1 }]]);
  state.queue = ["abcdefghijk"];
  state.originalOrder = ["abcdefghijk"];
  const record = JSON.parse(JSON.stringify(preferencesRecord({ currentTime: 12.5, volume: 0.4 })));
  assert.deepEqual(Object.keys(record), [
    "appearance", "floating", "lists", "queue", "originalOrder", "catalogue", "position", "volume", "shuffle", "repeat",
    "autoplay", "radioSeeds", "notifications", "browse", "libraryLayout",
  ]);
  assert.deepEqual(record.catalogue, [{ id: "abcdefghijk", title: "T", artist: "A", cover: "", mirrors: [] }]);
  assert.equal(record.position, 12.5);
  state.pendingSeek = 40;
  assert.equal(preferencesRecord({ currentTime: 12.5, volume: 1 }).position, 40);
  state.pendingSeek = 0;
  assert.equal(preferencesRecord({ currentTime: NaN, volume: 1 }).position, 0);
});

test("a failed preferences write leaves the state alone and does not throw", () => {
  globalThis.localStorage = fakeStorage({ failWrite: true });
  state.queue = ["x"];
  assert.doesNotThrow(() => savePreferences());
  assert.deepEqual(state.queue, ["x"]);
});

test("savePosition writes the playhead of the selected song only", () => {
  globalThis.localStorage = fakeStorage();
  savePosition(5);
  assert.equal(globalThis.localStorage.items.size, 0);
  state.selected = { id: "abc" };
  savePosition(61.7);
  assert.equal(state.lastStoredTime, 61);
  assert.deepEqual(JSON.parse(globalThis.localStorage.items.get(playheadKey)), { id: "abc", position: 61.7 });
  globalThis.localStorage = fakeStorage({ failWrite: true });
  assert.doesNotThrow(() => savePosition(3));
  assert.equal(state.lastStoredTime, 3);
});

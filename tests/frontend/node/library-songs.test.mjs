// The songs the library views show, shared between calls until they change.
import { test } from "node:test";
import assert from "node:assert/strict";
import { state, setLibrary, librarySongs, libraryEdited } from "../../../frontend/js/model/state.js";
import { applyDelta } from "../../../frontend/js/pure/library-delta.js";

const local = (number, fields = {}) => ({ id: String(number).padStart(64, "0"), title: `Song ${number}`, artist: "Band", album: "Album", ...fields });
const ids = (songs) => songs.map((song) => song.id);

test("the library's songs come as one array until the library or a playlist's online songs change", () => {
  const first = local(1);
  setLibrary([first, local(2, { artist: "Other" }), null, { title: "no id" }]);
  const songs = librarySongs();
  assert.deepEqual(ids(songs), [local(1).id, local(2).id]);
  assert.equal(librarySongs(), songs, "asked again, nothing changed");
  assert.notEqual(songs, state.tracks, "the page's own list is not handed out");
  // A new read replaces the songs; texts the songs share stay as they were.
  setLibrary([local(3, { artist: "Shared name" }), local(4, { artist: ["Shared", "name"].join(" "), album: undefined })]);
  assert.deepEqual(state.tracks.map((song) => [song.artist, song.album, "album" in song]),
    [["Shared name", "Album", true], ["Shared name", undefined, true]]);
  const replaced = librarySongs();
  assert.deepEqual(ids(replaced), [local(3).id, local(4).id]);

  const online = { id: "audius:7", title: "Online", artist: "Net" };
  state.onlineTracks.set(online.id, online);
  const cases = [
    ["a song added in place", () => applyDelta(state.tracks, state.localTracks, { added: [local(5)], removed: [] }),
      [3, 4, 5]],
    ["a song changed in place", () => applyDelta(state.tracks, state.localTracks, { added: [local(4, { title: "New" })], removed: [] }),
      [3, 4, 5]],
    ["a song removed in place", () => applyDelta(state.tracks, state.localTracks, { added: [], removed: [local(3).id] }),
      [4, 5]],
  ];
  let before = replaced;
  for (const [label, change, expected] of cases) {
    change();
    libraryEdited();
    const after = librarySongs();
    assert.notEqual(after, before, label);
    assert.deepEqual(ids(after), expected.map((number) => local(number).id), label);
    assert.deepEqual(after.map((song) => song.title), state.tracks.map((song) => song.title), label);
    before = after;
  }
  // An online song that a playlist holds follows the library, once.
  state.lists = [{ id: "a", name: "A", tracks: [online.id, local(4).id] }, { id: "b", name: "B", tracks: [online.id] }];
  const withOnline = librarySongs();
  assert.deepEqual(ids(withOnline), [local(4).id, local(5).id, online.id]);
  assert.equal(librarySongs(), withOnline);
  state.lists = [];
  assert.deepEqual(ids(librarySongs()), [local(4).id, local(5).id]);
});

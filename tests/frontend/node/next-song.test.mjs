import { test } from "node:test";
import assert from "node:assert/strict";
import { continuesAlbum, normalisationFor, transitionTo, upcomingId } from "../../../frontend/js/pure/next-song.js";

test("the song a natural end leads to follows repeat, repeat one and songs that cannot play", () => {
  const queue = ["a", "b", "c"];
  const cases = [
    // [what, modes, playable, expected]
    ["the next in the queue", { selectedId: "a" }, () => true, "b"],
    ["the end of the queue", { selectedId: "c" }, () => true, null],
    ["repeat wraps to the start", { selectedId: "c", repeat: true }, () => true, "a"],
    ["repeat one plays the song again", { selectedId: "b", repeatOne: true, repeat: true }, () => true, "b"],
    ["a song that cannot play is passed over", { selectedId: "a" }, (id) => id !== "b", "c"],
    ["none after it can play", { selectedId: "a" }, (id) => id === "a", null],
    ["repeat finds the song itself when nothing else plays", { selectedId: "b", repeat: true }, (id) => id === "b", "b"],
    ["a song no longer queued leads nowhere", { selectedId: "x" }, () => true, null],
    ["nothing chosen", { selectedId: null }, () => true, null],
  ];
  for (const [what, modes, playable, expected] of cases) {
    assert.equal(upcomingId({ queue, repeat: false, repeatOne: false, ...modes }, playable), expected, what);
  }
});

test("only an album played in order goes on without a crossfade", () => {
  const details = {
    one: { track: 1, disc: 1, albumArtist: "Ensemble" },
    two: { track: 2, disc: 1, albumArtist: "Ensemble" },
    discTwo: { track: 1, disc: 2, albumArtist: "Ensemble" },
    unnumbered: { albumArtist: "Ensemble" },
    otherArtist: { track: 3, disc: 1, albumArtist: "Someone else" },
  };
  const song = (id, album = "Live", artist = "Soloist") => ({ id, album, artist });
  const detailOf = (id) => details[id];
  const cases = [
    ["the next track", song("one"), song("two"), true],
    ["the next disc", song("two"), song("discTwo"), true],
    ["backwards in the album", song("two"), song("one"), false],
    ["a song without its number", song("one"), song("unnumbered"), true],
    ["the same name by another album artist", song("one"), song("otherArtist"), false],
    ["another album", song("one"), song("two", "Studio"), false],
    ["no album at all", song("one", ""), song("two", ""), false],
    ["the song into itself", song("one"), song("one"), false],
  ];
  for (const [what, current, next, expected] of cases) {
    assert.equal(continuesAlbum(current, next, detailOf), expected, what);
    const transition = transitionTo(current, next, { crossfade: 4, shuffle: false }, detailOf);
    assert.equal(transition, expected ? "gapless" : "crossfade", what);
  }
  // Without crossfading, and shuffled albums, there is no album order to keep.
  assert.equal(transitionTo(song("one"), song("other", "Studio"), { crossfade: 0, shuffle: false }, detailOf), "gapless");
  assert.equal(transitionTo(song("one"), song("two"), { crossfade: 4, shuffle: true }, detailOf), "crossfade");
});

test("automatic loudness is the album's only while the queue is one album in order", () => {
  const album = [
    { id: "1", album: "Live", artist: "Soloist" },
    { id: "2", album: "Live", artist: "Soloist" },
  ];
  const mixed = [...album, { id: "3", album: "Studio", artist: "Soloist" }];
  const cases = [
    ["off", { queueSongs: album, shuffle: false }, "off"],
    ["track", { queueSongs: album, shuffle: false }, "track"],
    ["album", { queueSongs: mixed, shuffle: false }, "album"],
    ["automatic", { queueSongs: album, shuffle: false }, "album"],
    ["automatic", { queueSongs: album, shuffle: true }, "track"],
    ["automatic", { queueSongs: mixed, shuffle: false }, "track"],
    ["automatic", { queueSongs: album.slice(0, 1), shuffle: false }, "track"],
    ["automatic", { queueSongs: [{ id: "4", album: "", artist: "A" }, { id: "5", album: "", artist: "A" }], shuffle: false }, "track"],
    ["something else", { queueSongs: album, shuffle: false }, "off"],
  ];
  for (const [setting, queue, expected] of cases) {
    assert.equal(normalisationFor(setting, queue), expected, `${setting} over ${queue.queueSongs.length} songs`);
  }
});

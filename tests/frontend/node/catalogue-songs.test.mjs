import { test } from "node:test";
import assert from "node:assert/strict";
import { catalogueSongs, coverAddresses, streamAddress } from "../../../frontend/js/pure/catalogue-songs.js";

const settings = {
  discoveryBase: "https://discovery.test/tessary/api/discovery/",
  audiusApiHost: "audius.test",
  thumbnailHost: "thumbs.test",
  localMedia: "",
};
const normalise = (items) => catalogueSongs(items, settings);
const thumbnail = (id) => `https://thumbs.test/vi/${id}/hqdefault.jpg`;
const record = (id, extra = {}) => ({ id, title: "Title " + id, artist: "Artist", ...extra });

test("stream addresses follow the id form", () => {
  assert.equal(streamAddress("abcDEF_-123", settings), "https://discovery.test/tessary/api/discovery/audio/abcDEF_-123");
  assert.equal(streamAddress("audius:Ab12", settings), "https://audius.test/v1/tracks/Ab12/stream?app_name=Orvina");
});

test("records without a usable id or the three text fields are dropped", () => {
  const cases = [
    ["12-character id", record("abcdefghijkl")],
    ["10-character id", record("abcdefghij")],
    ["id with a dot", record("abcdefghij.")],
    ["audius id of 17 letters", record("audius:" + "a".repeat(17))],
    ["empty audius id", record("audius:")],
    ["audius id with a dash", record("audius:ab-c")],
    ["numeric title", { id: "abcdefghijk", title: 5, artist: "A" }],
    ["missing artist", { id: "abcdefghijk", title: "T" }],
    ["numeric id", { id: 12345678901, title: "T", artist: "A" }],
    ["array", ["abcdefghijk"]],
    ["null", null],
  ];
  for (const [name, item] of cases) assert.deepEqual(normalise([item]), [], name);
  assert.equal(normalise([record("audius:" + "a".repeat(16))]).length, 1, "16 letters are the limit");
  assert.deepEqual(normalise("not a list"), []);
  assert.deepEqual(normalise(null), []);
});

test("the first record of a duplicated id wins and order is kept", () => {
  const songs = normalise([
    record("aaaaaaaaaaa", { title: "First" }),
    record("audius:x1"),
    record("aaaaaaaaaaa", { title: "Second" }),
  ]);
  assert.deepEqual(songs.map((song) => [song.id, song.title]), [
    ["aaaaaaaaaaa", "First"],
    ["audius:x1", "Title audius:x1"],
  ]);
});

test("covers and mirrors keep HTTPS only, with the thumbnail as fallback", () => {
  const id = "bbbbbbbbbbb";
  const cases = [
    ["no cover, no mirrors", {}, thumbnail(id), []],
    ["plain-HTTP cover is not used", { cover: "http://img.test/a.jpg" }, thumbnail(id), []],
    ["cover gets the thumbnail appended", { cover: "https://img.test/a.jpg" }, "https://img.test/a.jpg", [thumbnail(id)]],
    ["thumbnail as the cover is not repeated", { cover: thumbnail(id) }, thumbnail(id), []],
    [
      "thumbnail already a mirror",
      { cover: "https://img.test/a.jpg", mirrors: [thumbnail(id)] },
      "https://img.test/a.jpg",
      [thumbnail(id)],
    ],
    [
      "plain-HTTP and non-text mirrors dropped, first mirror becomes the cover",
      { mirrors: ["http://img.test/b.jpg", 7, "https://img.test/c.jpg"] },
      "https://img.test/c.jpg",
      [thumbnail(id)],
    ],
    ["mirrors that are not a list", { cover: thumbnail(id), mirrors: "https://img.test/d.jpg" }, thumbnail(id), []],
  ];
  for (const [name, extra, cover, mirrors] of cases) {
    const [song] = normalise([record(id, extra)]);
    assert.equal(song.cover, cover, name);
    assert.deepEqual(song.mirrors, mirrors, name);
  }
  const [audius] = normalise([record("audius:abc", { cover: "http://img.test/e.jpg" })]);
  assert.equal(audius.cover, "", "an Audius song has no thumbnail to fall back on");
  assert.deepEqual(audius.mirrors, []);
});

test("other fields are carried along and a saved song reads back the same", () => {
  const songs = normalise([
    record("ccccccccccc", { album: "Album", extra: { kept: true }, stream: "https://elsewhere.test/x" }),
    record("ddddddddddd", { mirrors: ["https://img.test/m1.jpg", "https://img.test/m2.jpg"] }),
    record("audius:Z9", { cover: "https://img.test/z.jpg" }),
  ]);
  assert.equal(songs[0].album, "Album");
  assert.deepEqual(songs[0].extra, { kept: true });
  assert.equal(songs[0].stream, "https://discovery.test/tessary/api/discovery/audio/ccccccccccc");

  const saved = JSON.parse(
    JSON.stringify(
      songs.map(({ id, title, artist, album, cover, mirrors }) => ({ id, title, artist, album, cover, mirrors })),
    ),
  );
  const again = normalise(saved);
  for (const [index, song] of songs.entries()) {
    for (const field of ["id", "title", "artist", "album", "cover", "mirrors", "stream"]) {
      assert.deepEqual(again[index][field], song[field], `${song.id} ${field}`);
    }
  }
});

test("cover addresses: a local cover comes from the media paths only", () => {
  const localId = "a".repeat(64);
  assert.deepEqual(coverAddresses({ id: localId, art: "yes", cover: "https://x.test/c.jpg" }, settings), [
    "/local/cover/" + localId,
  ]);
  assert.deepEqual(coverAddresses({ id: "x y", art: "1" }, { ...settings, localMedia: "http://127.0.0.1:4000/t0k" }), [
    "http://127.0.0.1:4000/t0k/local/cover/x%20y",
  ]);
  assert.deepEqual(coverAddresses({ id: localId, art: "" }, settings), []);
  assert.deepEqual(coverAddresses(null, settings), []);
  assert.deepEqual(
    coverAddresses({ id: "e", cover: "http://x.test/1.jpg", mirrors: ["https://x.test/2.jpg", "ftp://x"] }, settings),
    ["https://x.test/2.jpg"],
  );
});

test("without a discovery service 11-character songs are not offered, or kept as unavailable when saved", () => {
  const audiusOnly = { ...settings, discoveryBase: "", audiusApiBase: "https://127.0.0.1:8443/api" };
  const items = [record("eeeeeeeeeee", { cover: "https://img.test/e.jpg" }), record("audius:E1")];
  assert.deepEqual(catalogueSongs(items, audiusOnly).map((song) => [song.id, song.stream]), [
    ["audius:E1", "https://127.0.0.1:8443/api/v1/tracks/E1/stream?app_name=Orvina"],
  ]);

  const kept = catalogueSongs(items, audiusOnly, { keepUnavailable: true });
  assert.deepEqual(kept.map((song) => [song.id, song.unavailable === true]), [["eeeeeeeeeee", true], ["audius:E1", false]]);
  assert.equal(kept[0].cover, "https://img.test/e.jpg");
  assert.ok(kept[0].stream !== "" && !kept[0].stream.startsWith("http"), "online, but with nothing to play");
  // With a discovery service again, the same saved song plays.
  const [again] = catalogueSongs(kept, settings, { keepUnavailable: true });
  assert.equal(again.unavailable, undefined);
  assert.equal(again.stream, "https://discovery.test/tessary/api/discovery/audio/eeeeeeeeeee");
  assert.equal(streamAddress("eeeeeeeeeee", audiusOnly), "");
});

test("cover addresses of online songs go through the host's artwork cache when it offers one", () => {
  const song = { id: "audius:F1", cover: "https://cn1.audius.co/a b.jpg", mirrors: ["http://x.test/p.jpg", "https://x.test/q?r=1"] };
  assert.deepEqual(coverAddresses(song, { ...settings, onlineCovers: "/online/cover/" }), [
    "/online/cover/https%3A%2F%2Fcn1.audius.co%2Fa%20b.jpg",
    "/online/cover/https%3A%2F%2Fx.test%2Fq%3Fr%3D1",
  ]);
  assert.deepEqual(coverAddresses({ id: "b".repeat(64), art: "y" }, { ...settings, onlineCovers: "/online/cover/" }), [
    "/local/cover/" + "b".repeat(64),
  ]);
});

test("Audius details are kept when of the right type, signed addresses never, and the key goes on streams", async () => {
  const { preferencesRecord } = await import("../../../frontend/js/model/storage.js");
  const { state } = await import("../../../frontend/js/model/state.js");
  const [song, odd] = normalise([
    record("audius:Ab12", {
      artistId: "nlGNe", handle: "lunartides", genre: "House", permalink: "https://audius.co/lunartides/x",
      duration: 214, preview: true, sources: ["https://cn1.example/tracks/cidstream/x?signature=s"],
    }),
    record("audius:Cd34", { artistId: "a-b", permalink: "https://evil.example/x", duration: "long", preview: "yes" }),
  ]);
  assert.deepEqual(
    { artistId: song.artistId, handle: song.handle, genre: song.genre, permalink: song.permalink, duration: song.duration, preview: song.preview },
    { artistId: "nlGNe", handle: "lunartides", genre: "House", permalink: "https://audius.co/lunartides/x", duration: 214, preview: true },
  );
  assert.equal("sources" in song, false, "signed addresses expire: they are not part of the song");
  assert.deepEqual(Object.keys(odd).sort(), ["artist", "cover", "id", "mirrors", "stream", "title"]);
  assert.deepEqual(normalise([song])[0], song, "normalising again changes nothing");

  state.onlineTracks = new Map([[song.id, song]]);
  const [saved] = preferencesRecord(null).catalogue;
  assert.equal(saved.artistId, "nlGNe");
  assert.equal(saved.preview, true);
  assert.deepEqual(normalise([JSON.parse(JSON.stringify(saved))])[0], song);
  state.onlineTracks = new Map();

  assert.equal(streamAddress("audius:Ab12", { ...settings, audiusApiKey: "k y" }),
    "https://audius.test/v1/tracks/Ab12/stream?app_name=Orvina&api_key=k%20y");
});

test("a song's addresses: the API's stream, then its signed hosts, then the API once more; previews only signed", async () => {
  const streams = await import("../../../frontend/js/model/online-streams.js");
  const whole = normalise([record("audius:Wh1")])[0];
  const preview = normalise([record("audius:Pr1", { preview: true })])[0];
  streams.noteSources([
    { id: whole.id, sources: ["https://a.example/s?sig=1", "https://b.example/s?sig=1", "http://plain.example/s"] },
    { id: preview.id, sources: ["https://p.example/p?sig=2"] },
  ]);
  assert.equal(streams.firstSource(whole), whole.stream);
  assert.equal(streams.nextSource(whole), "https://a.example/s?sig=1");
  assert.equal(streams.nextSource(whole), "https://b.example/s?sig=1");
  assert.equal(streams.nextSource(whole), whole.stream + "&retry=1");
  assert.equal(streams.nextSource(whole), "");
  streams.sourcePlayed(whole);
  assert.equal(streams.firstSource(whole), whole.stream, "a song that played starts over");

  assert.equal(streams.firstSource(preview), "https://p.example/p?sig=2");
  assert.equal(streams.nextSource(preview), "");
  // Signatures expire within two days: an older answer's addresses are not used.
  assert.deepEqual(streams.freshSources(preview, Date.now() + streams.sourcesLifetime + 1), []);
  assert.equal(streams.failureText("removed"), "This song was removed from Audius.");
  assert.equal(streams.failureText("supporters"), "This song is only available to its supporters on Audius.");
  assert.equal(streams.failureText("unreachable"), "Couldn’t reach the song’s server.");
});

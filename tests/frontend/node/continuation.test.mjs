import { test, beforeEach, afterEach } from "node:test";
import assert from "node:assert/strict";
import { state, setLibrary } from "../../../frontend/js/model/state.js";
import { setServices } from "../../../frontend/js/platform/services.js";
import { playlistSeeds, recordingKey, creditedTo, interleave } from "../../../frontend/js/pure/similar-songs.js";
import { loadSimilarSongs } from "../../../frontend/js/model/continuation.js";

setServices({ discoveryBase: "https://discovery.test/d/", audiusApiHost: "audius.test", thumbnailHost: "thumbs.test" });

// An 11-character catalogue id built from a short name.
const cid = (name) => (name + "___________").slice(0, 11);
const online = (id, artist, title = "Song " + id) => ({ id, title, artist, stream: "https://discovery.test/d/audio/" + id });
const local = (id, artist, title = "Local " + id) => ({ id: id.padEnd(64, "0"), title, artist, album: "", ext: ".mp3", art: "" });
const record = (id, artist, title = "Song " + id) => ({ id, title, artist, cover: "", mirrors: [] });

function installBridge(methods) {
  const calls = [];
  const desktop = {};
  for (const [name, impl] of Object.entries(methods)) {
    desktop[name] = async (...args) => {
      calls.push([name, ...args]);
      return impl(...args);
    };
  }
  globalThis.window = { orvina: { Desktop: desktop } };
  return calls;
}

beforeEach(() => {
  setLibrary([]);
  state.onlineTracks = new Map();
  state.lists = [];
  state.queue = [];
  state.originalOrder = [];
  state.continuationSeeds = [];
});
afterEach(() => {
  delete globalThis.window;
});

function seedOnline(...songs) {
  for (const song of songs) state.onlineTracks.set(song.id, song);
  state.queue = songs.map((song) => song.id);
  state.continuationSeeds = songs.slice(0, 3).map((song) => song.id);
}

test("seeds are up to three songs of distinct artists, the chosen song first", () => {
  const a1 = online("a1", "Alpha");
  const a2 = online("a2", " ALPHA ");
  const b = online("b", "Béta");
  const bFolded = online("b2", "beta");
  const anonymousOnline = online("n", "");
  const anonymousLocal = local("l0", "");
  const c = local("c", "Gamma");
  const d = online("d", "Delta");
  const cases = [
    ["chosen song met twice counts once", a1, [a1, b], ["a1", "b"]],
    ["folded, trimmed artists are the same", a2, [a1, bFolded, b], ["a2", "b2"]],
    ["local song without artist skipped, online one counts", anonymousLocal, [anonymousOnline, c], ["n", c.id]],
    ["stops after three", d, [a1, b, c, online("e", "Epsilon")], ["d", "a1", "b"]],
    ["empty entries skipped", null, [undefined, b], ["b"]],
  ];
  for (const [name, first, songs, expected] of cases) assert.deepEqual(playlistSeeds(first, songs), expected, name);
});

test("recording keys fold accents and case and ignore surrounding blanks", () => {
  assert.equal(recordingKey({ artist: " Café Tacvba ", title: "Eres " }), "cafe tacvba\neres");
  assert.equal(recordingKey({ artist: "CAFÉ TACVBA", title: "ERES" }), recordingKey({ artist: "Cafe Tacvba", title: "eres" }));
  assert.notEqual(recordingKey({ artist: "A", title: "B" }), recordingKey({ artist: "A B", title: "" }));
});

test("an artist-search result must be credited to the seed's artist", () => {
  const cases = [
    ["Seed Artist", true],
    [" seed artist ", true],
    ["Séed Ártist", true],
    ["Seed Artist feat. Other", true],
    ["Seed Artist Feat Other", true],
    ["Other ft. Seed Artist", true],
    ["Other featuring Seed Artist", true],
    ["Other, Seed Artist", true],
    ["Seed Artist & Other", false],
    ["Seed Artists", false],
    ["Other", false],
  ];
  for (const [artist, expected] of cases) assert.equal(creditedTo({ artist }, "Seed Artist"), expected, artist);
});

test("interleaving takes position by position across batches", () => {
  assert.deepEqual(interleave([[1, 2, 3], [4], [5, 6]]), [1, 4, 5, 2, 6, 3]);
  assert.deepEqual(interleave([["a1", "a2"], []], 1), ["a1"]);
});

test("three seeds with six related songs each give the batches interleaved, cut at eight", async () => {
  const seeds = ["Alpha", "Beta", "Gamma"].map((artist) => online(cid(artist.toLowerCase()), artist));
  seedOnline(...seeds);
  const calls = installBridge({
    RelatedCatalogue: (id) =>
      Array.from({ length: 6 }, (_, index) => record(cid(id.slice(0, 2) + "r" + index), "Other " + id, "Related " + index)),
    SearchCatalogue: () => [],
  });
  const songs = await loadSimilarSongs();
  assert.equal(songs.length, 8);
  assert.equal(new Set(songs.map((song) => song.id)).size, 8);
  const origins = songs.map((song) => song.id.slice(0, 2));
  assert.deepEqual(origins, ["al", "be", "ga", "al", "be", "ga", "al", "be"]);
  assert.ok(songs.every((song) => song.stream.startsWith("https://discovery.test/d/audio/")));
  assert.deepEqual(
    calls.map((call) => call[0]),
    ["RelatedCatalogue", "RelatedCatalogue", "RelatedCatalogue"],
    "related answers make the artist search unnecessary",
  );
});

test("songs already queued, by id or by recording, are never taken, nor one recording twice", async () => {
  const seed = online(cid("seed"), "Seed");
  const queued = online(cid("queued"), "Other", "Queued Song");
  seedOnline(seed, queued);
  state.continuationSeeds = [seed.id];
  installBridge({
    RelatedCatalogue: () => [
      record(queued.id, "Other", "Queued Song"),
      record(cid("copy"), "OTHER", "Queued Sóng"),
      record(cid("new1"), "New", "Fresh"),
      record(cid("new2"), "new", "FRESH"),
      record(cid("new3"), "New", "Another"),
    ],
  });
  const ids = (await loadSimilarSongs()).map((song) => song.id).sort();
  assert.equal(ids.length, 2);
  assert.equal(ids.includes(cid("new3")), true);
  assert.equal(ids.includes(cid("new1")) !== ids.includes(cid("new2")), true, "one of the two same recordings");
});

test("local and Audius seeds go straight to the artist search with the credit rule", async () => {
  const audiusSeed = online("audius:abc", "Seed One");
  const localSeed = local("l1", "Seed Two");
  setLibrary([localSeed]);
  state.onlineTracks.set(audiusSeed.id, audiusSeed);
  state.queue = [audiusSeed.id, localSeed.id];
  state.continuationSeeds = [audiusSeed.id, localSeed.id];
  const calls = installBridge({
    RelatedCatalogue: () => {
      throw new Error("not expected");
    },
    SearchCatalogue: (text) => [
      record(cid(text.slice(-3) + "a"), text + " feat. Guest"),
      record(cid(text.slice(-3) + "b"), text + " & Band"),
      record(cid(text.slice(-3) + "c"), "Someone Else"),
    ],
  });
  const songs = await loadSimilarSongs();
  assert.deepEqual(calls, [
    ["SearchCatalogue", "Seed One"],
    ["SearchCatalogue", "Seed Two"],
  ]);
  assert.deepEqual(songs.map((song) => song.artist).sort(), ["Seed One feat. Guest", "Seed Two feat. Guest"]);
});

test("failures and short artists leave only library songs by the seed artists", async () => {
  const seed = online(cid("seed"), "Seed");
  const short = online(cid("short"), "X");
  const byArtist = local("l2", " seed ");
  const byOther = local("l3", "Nobody");
  setLibrary([byArtist, byOther]);
  seedOnline(seed, short);
  const calls = installBridge({
    RelatedCatalogue: () => Promise.reject(new Error("offline")),
    SearchCatalogue: () => Promise.reject(new Error("offline")),
  });
  assert.deepEqual((await loadSimilarSongs()).map((song) => song.id), [byArtist.id]);
  assert.deepEqual(
    calls.map((call) => call.slice(0, 2)),
    [
      ["RelatedCatalogue", seed.id],
      ["RelatedCatalogue", short.id],
      ["SearchCatalogue", "Seed"],
    ],
    "a one-character artist is never searched",
  );

  delete globalThis.window;
  assert.deepEqual((await loadSimilarSongs()).map((song) => song.id), [byArtist.id], "without the bridge");
});

test("an Audius seed with an artist id takes its artist's top songs, then related artists', never played lately", async () => {
  const { rememberPlayed } = await import("../../../frontend/js/model/continuation.js");
  const audius = (id, artist, artistId, extra = {}) => ({ ...record("audius:" + id, artist), artistId, ...extra });
  const seed = { ...online("audius:Seed1", "Lunar Tides"), artistId: "nlGNe" };
  seedOnline(seed);
  rememberPlayed({ id: "audius:Old1" });
  const calls = installBridge({
    ArtistCatalogue: (artistId) => {
      if (artistId === "nlGNe") {
        return [audius("Seed1", "Lunar Tides", "nlGNe"), audius("Old1", "Lunar Tides", "nlGNe"),
          audius("Own1", "Lunar Tides", "nlGNe"), audius("Gated1", "Lunar Tides", "nlGNe", { preview: true }),
          audius("Own2", "Lunar Tides", "nlGNe"), audius("Own3", "Lunar Tides", "nlGNe"), audius("Own4", "Lunar Tides", "nlGNe")];
      }
      if (artistId === "aNzoj") return [audius("Rel1", "Rhyme Cell", "aNzoj"), audius("Rel2", "Rhyme Cell", "aNzoj")];
      throw new Error("not reachable");
    },
    RelatedArtists: () => [{ id: "aNzoj", name: "Rhyme Cell", handle: "rhymecell" }, { id: "Bb3Qe", name: "Gone", handle: "g" },
      { id: "Zz9", name: "Not Asked", handle: "n" }],
    SearchCatalogue: () => {
      throw new Error("not expected");
    },
  });
  const songs = await loadSimilarSongs();
  assert.deepEqual(calls.map((call) => call.join(" ")),
    ["ArtistCatalogue nlGNe", "RelatedArtists nlGNe", "ArtistCatalogue aNzoj", "ArtistCatalogue Bb3Qe"]);
  assert.deepEqual(songs.map((song) => song.id).sort(),
    ["audius:Own1", "audius:Own2", "audius:Own3", "audius:Own4", "audius:Rel1", "audius:Rel2"]);
  // The related artists are asked once per run.
  await loadSimilarSongs();
  assert.equal(calls.filter((call) => call[0] === "RelatedArtists").length, 1);
});

// Loading and start-up: the reading rules at work, the restore of the
// previous song, queue, seeds and playhead, and the page without a bridge.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, text, localTrack, onlineRecord,
  preferencesKey, playheadKey, homeKey,
} from "./core-fixture.mjs";

let server;
let browser;
const tracks = [1, 2, 3, 4].map((number) => localTrack(number));
const ids = tracks.map((track) => track.id);
const online = onlineRecord("abcdefghijk");
const unknown = "f".repeat(64);
// The smart lists follow the playlists in the selector, always.
const smartListNames = ["Recently added", "Most played", "Never played"];

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const restored = (page) =>
  inPage(page, ({ state }) => ({
    selected: state.selected?.id ?? null,
    queue: state.queue,
    originalOrder: state.originalOrder,
    radioSeeds: state.continuationSeeds,
    pendingSeek: state.pendingSeek,
    online: [...state.onlineTracks.keys()],
  }));

const libraryRead = (page) => until(page, ({ state }) => state.tracks.length > 0);

test("without a bridge the page draws saved playlists, saved online songs and the seeded home, with no failure text", async () => {
  const { page, context, errors } = await openPage(browser, server, {
    bridge: false,
    records: {
      [preferencesKey]: { lists: [{ id: "a-b-c", name: "Road trip", tracks: [online.id] }], catalogue: [online] },
    },
  });
  await until(page, ({ state }) => state.homeSongs.length > 0);
  assert.equal(await page.isHidden("#featured"), false);
  assert.deepEqual(await page.locator("#playlists option").allTextContents(), ["All tracks", "Road trip", ...smartListNames]);
  await page.click("#nav-library");
  assert.deepEqual(await page.locator("#tracks .track-row strong").allTextContents(), [online.title]);
  assert.equal(await text(page, "track-count"), "1 song");
  assert.equal(await text(page, "status"), "");
  assert.equal(await text(page, "track-title"), "Choose a song");
  assert.equal(await page.evaluate(() => window.orvina), undefined);
  assert.deepEqual(errors, []);
  await context.close();
});

test("an unreadable preferences record gives every default", async () => {
  for (const stored of ["{not json", "null"]) {
    const { page, context } = await openPage(browser, server, { tracks, records: { [preferencesKey]: stored } });
    await libraryRead(page);
    assert.equal(await page.inputValue("#volume"), "0.85", stored);
    assert.equal(await page.evaluate(() => document.getElementById("audio").volume), 0.85);
    assert.equal(await page.isChecked("#autoplay"), true);
    assert.equal(await page.getAttribute("#shuffle", "aria-pressed"), "false");
    assert.equal(await page.getAttribute("#repeat", "aria-pressed"), "false");
    assert.deepEqual(await page.locator("#playlists option").allTextContents(), ["All tracks", ...smartListNames]);
    assert.deepEqual(await inPage(page, ({ state }) => state.floating), { enabled: true, edge: "top" });
    assert.equal(await text(page, "status"), "");
    await context.close();
  }
});

test("a saved song that no longer exists anywhere restores nothing", async () => {
  const { page, context } = await openPage(browser, server, {
    tracks,
    records: { [preferencesKey]: { selected: unknown, queue: [unknown, ids[0]] } },
  });
  await libraryRead(page);
  await page.waitForTimeout(100);
  assert.equal((await restored(page)).selected, null);
  assert.equal(await text(page, "track-title"), "Choose a song");
  assert.equal(await page.evaluate((key) => localStorage.getItem(key), playheadKey), null);
  await context.close();
});

test("the restore puts the song in front of a queue that lacks it and drops ids that no longer resolve", async () => {
  const { page, context } = await openPage(browser, server, {
    tracks,
    records: {
      [preferencesKey]: {
        selected: ids[2],
        queue: [ids[0], unknown, ids[1]],
        originalOrder: [ids[1], unknown, ids[0], ids[1]],
        radioSeeds: [unknown],
        position: 3.5,
      },
      [playheadKey]: { id: ids[0], position: 7 },
    },
  });
  await until(page, ({ state }) => state.selected !== null);
  const result = await restored(page);
  assert.equal(result.selected, ids[2]);
  assert.deepEqual(result.queue, [ids[2], ids[0], ids[1]]);
  assert.deepEqual(result.originalOrder, [ids[1], ids[0], ids[2]]);
  // Seeds that no longer resolve are computed again from the restored song
  // and the unshuffled order (one per distinct artist).
  assert.deepEqual(result.radioSeeds, [ids[2], ids[1], ids[0]]);
  // The playhead names another song, so the preferences position wins.
  await until(page, ({ state }) => state.pendingSeek === 0 && document.getElementById("audio").readyState >= 1);
  assert.equal(await page.evaluate(() => document.getElementById("audio").currentTime), 3.5);
  assert.equal(await page.evaluate(() => document.getElementById("audio").paused), true);
  assert.equal(await text(page, "track-title"), "Song 3");
  assert.equal(await text(page, "playback-status"), "Paused");
  await context.close();
});

test("a saved online song found only in the home selection brings the home selection into the queue", async () => {
  const home = [onlineRecord("homesong001"), onlineRecord("homesong002"), onlineRecord("homesong003")];
  const { page, context } = await openPage(browser, server, {
    tracks,
    records: { [preferencesKey]: { selected: home[1].id }, [homeKey]: home },
  });
  await until(page, ({ state }) => state.selected !== null);
  const result = await restored(page);
  assert.equal(result.selected, home[1].id);
  assert.deepEqual(result.queue, home.map((song) => song.id));
  assert.deepEqual(result.online, home.map((song) => song.id));
  await context.close();
});

test("a song the listener starts while the library loads is not replaced by the restore", async () => {
  const { page, context } = await openPage(browser, server, {
    tracks,
    libraryGate: true,
    records: { [preferencesKey]: { selected: ids[0], queue: ids } },
  });
  await until(page, ({ state }) => state.homeSongs.length > 0 && typeof window.__releaseLibrary === "function");
  const chosen = await inPage(page, ({ state, playback }) => {
    playback.playSelection(state.homeSongs[0], state.homeSongs);
    return state.homeSongs[0].id;
  });
  await page.evaluate(() => window.__releaseLibrary());
  await libraryRead(page);
  await page.waitForTimeout(100);
  assert.equal((await restored(page)).selected, chosen);
  await context.close();
});

test("a failed library read at start-up reports it and leaves the page usable", async () => {
  const { page, context } = await openPage(browser, server, {
    methods: { Library: () => Promise.reject(new Error("read music library: broken")) },
    records: { [preferencesKey]: { selected: ids[0] } },
  });
  await until(page, () => document.getElementById("status").textContent !== "");
  assert.equal(await text(page, "status"), "Orvina could not load the music library.");
  await page.click("#nav-library");
  assert.equal(await text(page, "empty-title"), "No songs yet");
  await context.close();
});

test("after a restart the song, its queue and its position come back, paused", async () => {
  const { page, context } = await openPage(browser, server, { tracks, records: { [preferencesKey]: { autoplay: false } } });
  await libraryRead(page);
  await inPage(page, ({ state, playback }) => playback.playSelection(state.tracks[1], state.tracks));
  await until(page, () => !document.getElementById("audio").paused && document.getElementById("audio").readyState >= 2);
  await inPage(page, async () => {
    const audio = document.getElementById("audio");
    audio.currentTime = 5.5;
    await new Promise((resolve) => audio.addEventListener("seeked", resolve, { once: true }));
  });
  await page.click("#play");
  await until(page, () => document.getElementById("audio").paused);
  const pausedAt = await page.evaluate(() => document.getElementById("audio").currentTime);
  await page.reload();
  await until(page, ({ state }) => state.selected !== null && state.pendingSeek === 0 && document.getElementById("audio").readyState >= 1);
  const result = await restored(page);
  assert.equal(result.selected, ids[1]);
  assert.deepEqual(result.queue, ids);
  const time = await page.evaluate(() => document.getElementById("audio").currentTime);
  // Leaving the page writes the playhead once more, so the exact pause
  // position comes back.
  assert.ok(pausedAt >= 5.5 && Math.abs(time - pausedAt) < 0.05, `paused at ${pausedAt}, resumed at ${time}`);
  assert.equal(await page.evaluate(() => document.getElementById("audio").paused), true);
  await context.close();
});

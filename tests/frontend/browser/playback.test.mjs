// The queue, shuffle, repeat, retry and restore of the playback engine, with
// real WAV files served at the local media path.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, text, localTrack, preferencesKey, playheadKey,
} from "./core-fixture.mjs";

let server;
let browser;
const tracks = [1, 2, 3, 4].map((number) => localTrack(number));
const ids = tracks.map((track) => track.id);
const noAutoplay = { [preferencesKey]: { autoplay: false } };

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// Opens the page with the four tracks and starts playing one of them from
// the whole library list.
async function playing(index, { records = noAutoplay } = {}) {
  const opened = await openPage(browser, server, { tracks, records });
  await until(opened.page, ({ state }) => state.tracks.length === 4);
  await inPage(opened.page, ({ state, playback }, at) => playback.playSelection(state.tracks[at], state.tracks), index);
  await waitPlaying(opened.page, ids[index]);
  return opened;
}

function waitPlaying(page, id) {
  return until(
    page,
    ({ state }, want) => state.selected?.id === want && !document.getElementById("audio").paused && document.getElementById("audio").readyState >= 2,
    id,
  );
}

function seekTo(page, seconds) {
  return inPage(page, async (_, at) => {
    const audio = document.getElementById("audio");
    audio.currentTime = at;
    await new Promise((resolve) => audio.addEventListener("seeked", resolve, { once: true }));
  }, seconds);
}

const current = (page) => inPage(page, ({ state }) => state.selected?.id ?? null);

test("a local song plays from the media path with its id unchanged, on the page's origin", async () => {
  const { page, context } = await playing(0);
  const source = await page.evaluate(() => document.getElementById("audio").src);
  assert.equal(source, `${server.url}/local/track/${ids[0]}`);
  assert.equal(await text(page, "playback-status"), "Playing from this computer");
  assert.equal(await page.getAttribute("#play", "aria-label"), "Pause");
  assert.equal(await text(page, "track-title"), "Song 1");
  await context.close();
});

test("previous restarts after 3 seconds, else goes back, wrapping from the first to the last", async () => {
  const { page, context } = await playing(1);
  await seekTo(page, 3.5);
  await page.click("#previous");
  assert.equal(await current(page), ids[1]);
  assert.ok((await page.evaluate(() => document.getElementById("audio").currentTime)) < 1);
  await seekTo(page, 2);
  await page.click("#previous");
  assert.equal(await current(page), ids[0]);
  await page.click("#previous");
  assert.equal(await current(page), ids[3]);
  await context.close();
});

test("next on the last song with autoplay off goes to the first even with repeat off", async () => {
  const { page, context } = await playing(3);
  assert.equal(await page.getAttribute("#repeat", "aria-pressed"), "false");
  await page.click("#next");
  assert.equal(await current(page), ids[0]);
  await context.close();
});

test("the natural end of the last song stops with repeat and autoplay off, and plays the first with repeat on", async () => {
  const { page, context } = await playing(3);
  await seekTo(page, 9.6);
  await until(page, () => document.getElementById("playback-status").textContent === "Finished");
  assert.equal(await current(page), ids[3]);
  assert.equal(await page.getAttribute("#play", "aria-label"), "Play");

  await page.click("#repeat");
  assert.equal(await page.getAttribute("#repeat", "aria-pressed"), "true");
  await page.click("#play");
  await waitPlaying(page, ids[3]);
  await seekTo(page, 9.6);
  await waitPlaying(page, ids[0]);
  await context.close();
});

test("with repeat on a queue of one song restarts it from 0 at its end", async () => {
  const { page, context } = await openPage(browser, server, {
    tracks,
    records: { [preferencesKey]: { autoplay: false, repeat: true } },
  });
  await until(page, ({ state }) => state.tracks.length === 4);
  await inPage(page, ({ state, playback }) => playback.playSelection(state.tracks[2], [state.tracks[2]]));
  await waitPlaying(page, ids[2]);
  await seekTo(page, 9.6);
  // Playing again from the start: the position falls back below the seek.
  await until(page, () => {
    const audio = document.getElementById("audio");
    return !audio.paused && audio.currentTime < 5;
  });
  assert.equal(await current(page), ids[2]);
  await context.close();
});

test("shuffle puts the chosen song first; turning it off restores list order after the current song", async () => {
  const many = Array.from({ length: 12 }, (_, index) => localTrack(index + 10));
  const { page, context } = await openPage(browser, server, { tracks: many, records: noAutoplay });
  await until(page, ({ state }) => state.tracks.length === 12);
  await page.click("#shuffle");
  const queue = await inPage(page, ({ state, playback }) => {
    playback.playSelection(state.tracks[5], state.tracks);
    return state.queue;
  });
  const order = many.map((track) => track.id);
  assert.equal(queue[0], order[5]);
  assert.deepEqual([...queue].sort(), [...order].sort());
  const originalOrder = await inPage(page, ({ state }) => state.originalOrder);
  assert.deepEqual(originalOrder, order);

  // Move on two songs, then turn shuffle off: the songs passed stay in
  // place, the rest follow in list order.
  await page.click("#next");
  await page.click("#next");
  const passed = queue.slice(0, 3);
  await page.click("#shuffle");
  const after = await inPage(page, ({ state }) => state.queue);
  assert.deepEqual(after.slice(0, 3), passed);
  assert.deepEqual(after.slice(3), order.filter((id) => queue.slice(3).includes(id)));
  assert.equal(await page.getAttribute("#shuffle", "aria-pressed"), "false");
  await context.close();
});

test("a failed load marks the deck urgent, and Play reloads at the position that was waiting", async () => {
  const song = tracks[1];
  server.failing.add(song.id);
  const { page, context } = await openPage(browser, server, {
    tracks,
    records: {
      [preferencesKey]: { autoplay: false, selected: song.id, queue: ids },
      [playheadKey]: { id: song.id, position: 4.25 },
    },
  });
  await until(page, () => document.getElementById("playback-status").textContent === "Playback unavailable. Press Play to retry.");
  assert.equal(await page.getAttribute("#playback-status", "data-urgent"), "true");
  assert.equal(await text(page, "status"), "This audio couldn’t load. Try adding the file again.");

  // Where the engine has no decoder for the song's codec, the words say so.
  await page.evaluate(() => {
    window.engineCanPlayType = HTMLMediaElement.prototype.canPlayType;
    HTMLMediaElement.prototype.canPlayType = (type) => (type === "audio/wav" ? "" : "maybe");
  });
  await page.click("#play");
  await until(page, () => document.getElementById("status").textContent.includes("decoder"));
  assert.equal(await text(page, "status"),
    "This audio couldn’t load: no decoder for PCM audio is installed (gstreamer1.0-plugins-good).");
  await page.evaluate(() => {
    HTMLMediaElement.prototype.canPlayType = window.engineCanPlayType;
  });

  server.failing.delete(song.id);
  await page.click("#play");
  await waitPlaying(page, song.id);
  const time = await page.evaluate(() => document.getElementById("audio").currentTime);
  assert.ok(time >= 4.25 && time < 7, `resumed at ${time}`);
  assert.equal(await page.getAttribute("#playback-status", "data-urgent"), "false");
  assert.equal(await text(page, "status"), "");
  await context.close();
});

test("a resume position beyond the song's length starts at its end", async () => {
  const { page, context } = await openPage(browser, server, {
    tracks,
    records: {
      [preferencesKey]: { selected: ids[0], queue: ids },
      [playheadKey]: { id: ids[0], position: 999 },
    },
  });
  await until(page, ({ state }) => state.selected && state.pendingSeek === 0 && document.getElementById("audio").duration > 0);
  const { time, duration } = await page.evaluate(() => ({
    time: document.getElementById("audio").currentTime,
    duration: document.getElementById("audio").duration,
  }));
  assert.equal(time, duration);
  assert.equal(await text(page, "end-time"), "0:10");
  await context.close();
});

test("the playhead record follows playback once per whole second and is written on a song change", async () => {
  const { page, context } = await playing(0);
  await seekTo(page, 6.2);
  await until(page, (_, key) => (JSON.parse(localStorage.getItem(key)) || {}).position >= 6, playheadKey);
  const record = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), playheadKey);
  assert.equal(record.id, ids[0]);
  await page.click("#next");
  const changed = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), playheadKey);
  assert.deepEqual(changed, { id: ids[1], position: 0 });
  await context.close();
});

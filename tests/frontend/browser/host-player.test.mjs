// The page with the host's player (a fake one here, which answers each call
// with the events the real one sends): the page names the song that follows
// and how to go on into it, follows the host's own song change without
// loading again, stops, repeats the song, and keeps and sends the Playback
// settings, whose every change applies at once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, text, localTrack, preferencesKey,
} from "./core-fixture.mjs";

const playbackKey = "orvina.desktop.playback.v1";
let server;
let browser;
const album = (number, track) => localTrack(number, { album: "Live at Home", artist: "Band", track });
const tracks = [album(1, 1), album(2, 2), localTrack(3), localTrack(4)];
const ids = tracks.map((track) => track.id);

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The host's player, in the page: each call is recorded (window.__calls) and
// answered a moment later as the host would.
const fakePlayer = {
  PlayerLoad: (address, serial) => {
    window.__load = { address, serial };
    if (!address) return;
    setTimeout(() => window.__emit("orvina:player", "loaded", { serial, duration: 10 }), 5);
  },
  PlayerPlay: () => {
    const { serial } = window.__load;
    setTimeout(() => window.__emit("orvina:player", "playing", { serial, position: 0 }), 10);
  },
  PlayerPause: () => undefined,
  PlayerStop: () => undefined,
  PlayerSeek: (seconds) => {
    const { serial } = window.__load;
    setTimeout(() => window.__emit("orvina:player", "seeked", { serial, position: seconds }), 5);
  },
  PlayerNext: () => undefined,
  PlayerVolume: () => undefined,
  PlayerRate: () => undefined,
  PlayerSettings: () => undefined,
  ReportPlayback: () => undefined,
  ReportSong: () => undefined,
};

async function openWithHost(records = { [preferencesKey]: { autoplay: false } }) {
  const opened = await openPage(browser, server, { tracks, records, methods: fakePlayer });
  await until(opened.page, ({ state }) => state.tracks.length === 4);
  return opened;
}

const calls = (page, name) => page.evaluate((wanted) => window.__calls.filter((call) => call.name === wanted).map((call) => call.args), name);
const lastCall = async (page, name) => (await calls(page, name)).at(-1);
const address = (id) => `/local/track/${id}`;

async function playFrom(page, index) {
  await inPage(page, ({ state, playback }, at) => playback.playSelection(state.tracks[at], state.tracks), index);
  await until(page, ({ playback }, want) => playback.audio().src.endsWith(want) && playback.isPlaying(), ids[index]);
}

async function hostChangesTo(page, index) {
  await page.evaluate((next) => {
    window.__emit("orvina:player", "trackchange", { serial: window.__load.serial, address: next, duration: 10 });
  }, address(ids[index]));
}

test("the page names the next song, follows the host's change without loading again, and crossfades only between albums", async () => {
  const { page, context, errors } = await openWithHost();
  await playFrom(page, 0);
  const kind = await page.evaluate(async () => (await import("/js/model/playback.js")).audio().constructor.name);
  assert.equal(kind, "HostAudio");
  assert.equal((await calls(page, "PlayerLoad")).length, 1);
  assert.deepEqual(await lastCall(page, "PlayerNext"), [address(ids[1]), "gapless", "off"]);

  await hostChangesTo(page, 1);
  await until(page, ({ state }, want) => state.selected?.id === want, ids[1]);
  assert.equal((await calls(page, "PlayerLoad")).length, 1, "the host plays it already");
  assert.equal(await text(page, "track-title"), "Song 2");
  assert.equal(await text(page, "playback-status"), "Playing from this computer");
  assert.deepEqual(await lastCall(page, "PlayerNext"), [address(ids[2]), "gapless", "off"]);

  // With a crossfade set, the album's own songs still run into each other.
  await inPage(page, async () => {
    const model = await import("/js/model/playback-settings.js");
    const { state } = await import("/js/model/state.js");
    model.setPlaybackSettings({ ...state.playbackSettings, crossfade: 6 });
  });
  assert.deepEqual(await lastCall(page, "PlayerNext"), [address(ids[2]), "crossfade", "off"], "another album: crossfade");
  await inPage(page, ({ playback, state }) => playback.choose(state.tracks[0], true));
  await until(page, ({ state }, want) => state.selected?.id === want, ids[0]);
  assert.deepEqual(await lastCall(page, "PlayerNext"), [address(ids[1]), "gapless", "off"], "the album in order: gapless");

  // A song the queue no longer holds gives way to the queue's own next.
  const loads = (await calls(page, "PlayerLoad")).length;
  await page.evaluate(() => window.__emit("orvina:player", "trackchange", { serial: window.__load.serial, address: "/local/track/" + "f".repeat(64), duration: 10 }));
  await until(page, ({ state }, want) => state.selected?.id === want, ids[1]);
  assert.equal((await calls(page, "PlayerLoad")).length, loads + 1);
  await until(page, ({ playback }) => playback.isPlaying() && !playback.isLoading());

  // Answers to an earlier load are dropped.
  await page.evaluate(() => window.__emit("orvina:player", "ended", { serial: window.__load.serial - 1 }));
  assert.equal(await text(page, "playback-status"), "Playing from this computer");
  assert.deepEqual(errors, []);
  await context.close();
});

test("Stop stops at the start, says so and is reported; Play starts the song again", async () => {
  const { page, context } = await openWithHost();
  await playFrom(page, 2);
  assert.equal((await calls(page, "PlayerStop")).length, 1, "a page that starts silences what a page before it played");
  await page.click("#stop");
  await until(page, () => document.getElementById("playback-status").textContent === "Stopped");
  assert.equal((await calls(page, "PlayerStop")).length, 2);
  assert.equal(await text(page, "current-time"), "0:00");
  assert.equal(await page.getAttribute("#play", "aria-label"), "Play");
  await until(page, () => window.__calls.filter((call) => call.name === "ReportPlayback").at(-1)?.args[9] === true);
  const report = await lastCall(page, "ReportPlayback");
  assert.equal(report[0], 0, "position 0");
  assert.equal(report[4], false, "not playing");

  await page.click("#play");
  await until(page, ({ playback }) => playback.isPlaying());
  assert.equal(await text(page, "playback-status"), "Playing from this computer");
  assert.equal((await calls(page, "PlayerLoad")).length, 1, "Play after Stop plays the same song from its start");
  // The floating player's Stop and the media controls' are the deck's.
  await page.evaluate(() => window.__emit("orvina:notch", "stop"));
  await until(page, () => document.getElementById("playback-status").textContent === "Stopped");
  await page.click("#play");
  await until(page, ({ playback }) => playback.isPlaying());
  await page.evaluate(() => window.__emit("orvina:media", "stop"));
  await until(page, () => document.getElementById("playback-status").textContent === "Stopped");
  await context.close();
});

test("repeat cycles off, queue and song; the song goes on into itself, and the saved value stays readable", async () => {
  const { page, context } = await openWithHost();
  await playFrom(page, 3);
  const saved = () => page.evaluate((key) => JSON.parse(localStorage.getItem(key)).repeat, preferencesKey);
  assert.deepEqual(await lastCall(page, "PlayerNext"), ["", "", "off"], "the last song with repeat off: nothing follows");
  await page.click("#repeat");
  assert.equal(await saved(), true);
  assert.deepEqual(await lastCall(page, "PlayerNext"), [address(ids[0]), "gapless", "off"], "the queue wraps");
  await page.click("#repeat");
  assert.equal(await saved(), "one");
  assert.equal(await page.getAttribute("#repeat", "aria-pressed"), "true");
  assert.equal(await page.getAttribute("#repeat", "aria-label"), "Repeat song");
  assert.deepEqual(await lastCall(page, "PlayerNext"), [address(ids[3]), "gapless", "off"], "the song follows itself");
  await hostChangesTo(page, 3);
  await until(page, ({ state }) => state.lastStoredTime === 0);
  assert.equal(await inPage(page, ({ state }) => state.selected.id), ids[3]);
  // The media controls' loop status: the song, the queue, none.
  await page.evaluate(() => window.__emit("orvina:media", "repeat", "all"));
  assert.equal(await saved(), true);
  assert.equal(await page.getAttribute("#repeat", "aria-label"), "Repeat queue");
  await page.click("#repeat");
  await page.click("#repeat");
  assert.equal(await saved(), false);
  assert.equal(await page.getAttribute("#repeat", "aria-pressed"), "false");
  await context.close();

  // A saved "one" comes back; an older Orvina's true is the queue.
  const again = await openWithHost({ [preferencesKey]: { autoplay: false, repeat: "one" } });
  assert.equal(await again.page.getAttribute("#repeat", "aria-label"), "Repeat song");
  assert.deepEqual(await inPage(again.page, ({ state }) => [state.repeat, state.repeatOne]), [true, true]);
  await again.context.close();
});

test("the Playback settings apply at once, are kept and are sent at start", async () => {
  const { page, context } = await openWithHost();
  await page.click("#appearance");
  assert.equal(await page.isVisible("#playback-settings"), true);
  const sent = async () => JSON.parse((await lastCall(page, "PlayerSettings"))[0]);
  assert.deepEqual(await sent(), {
    gapless: true, normalisation: "off", preAmp: 0, crossfade: 0,
    equalizer: { enabled: false, preAmp: 0, bands: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] },
  });

  await page.uncheck("#playback-gapless");
  assert.equal((await sent()).gapless, false);
  await page.selectOption("#playback-normalisation", "automatic");
  assert.equal((await sent()).normalisation, "track", "the host hears that songs are evened out");
  await page.fill("#playback-preamp", "2.5");
  assert.equal((await sent()).preAmp, 2.5);
  assert.equal(await text(page, "playback-preamp-value"), "+2.5 dB");
  await page.fill("#playback-crossfade", "5");
  assert.equal((await sent()).crossfade, 5);
  assert.equal(await text(page, "playback-crossfade-value"), "5 s");
  await page.selectOption("#equalizer-preset", "rock");
  const rock = await sent();
  assert.deepEqual(rock.equalizer, { enabled: true, preAmp: -3, bands: [5, 3, -2, -3, -1, 1, 3, 4, 4, 4] });
  assert.equal(await page.isChecked("#equalizer-enabled"), true);
  await page.fill("#equalizer-band-0", "-6");
  assert.equal((await sent()).equalizer.bands[0], -6);
  assert.equal(await page.inputValue("#equalizer-preset"), "custom");

  // "Automatic": an album played in order takes the album's gain, anything else the song's.
  await inPage(page, ({ state, playback }) => playback.playSelection(state.tracks[0], state.tracks.slice(0, 2)));
  await until(page, (_, want) => window.__load?.address.endsWith(want), ids[0]);
  assert.equal((await lastCall(page, "PlayerLoad"))[2], "album");
  await inPage(page, ({ state, playback }) => playback.playSelection(state.tracks[2], state.tracks));
  await until(page, (_, want) => window.__load.address.endsWith(want), ids[2]);
  assert.equal((await lastCall(page, "PlayerLoad"))[2], "track");

  const record = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), playbackKey);
  assert.equal(record.crossfade, 5);
  await page.reload();
  await until(page, ({ state }) => state.tracks.length === 4);
  assert.equal(await page.isChecked("#playback-gapless"), false);
  assert.equal(await page.inputValue("#playback-normalisation"), "automatic");
  assert.equal(await page.inputValue("#playback-crossfade"), "5");
  assert.equal(await page.inputValue("#equalizer-band-0"), "-6");
  const atStart = JSON.parse((await lastCall(page, "PlayerSettings"))[0]);
  assert.deepEqual([atStart.gapless, atStart.crossfade, atStart.equalizer.bands[0]], [false, 5, -6]);
  await context.close();
});

test("without the host's player the page plays through its own audio element and hides the Playback settings", async () => {
  const { page, context } = await openPage(browser, server, { tracks, records: { [preferencesKey]: { autoplay: false } } });
  await until(page, ({ state }) => state.tracks.length === 4);
  const kind = await page.evaluate(async () => (await import("/js/model/playback.js")).audio().id);
  assert.equal(kind, "audio");
  await page.click("#appearance");
  assert.equal(await page.isVisible("#playback-settings"), false);
  // Stop works on the element too.
  await inPage(page, ({ state, playback }) => playback.playSelection(state.tracks[0], state.tracks));
  await until(page, ({ playback }) => playback.isPlaying() && document.getElementById("audio").currentTime > 0.2);
  await page.keyboard.press("Escape");
  await page.click("#stop");
  await until(page, () => document.getElementById("playback-status").textContent === "Stopped");
  assert.equal(await page.evaluate(() => document.getElementById("audio").currentTime), 0);
  await context.close();
});

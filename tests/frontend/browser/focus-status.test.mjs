// Around the player: Space wherever the focus is (after a slider, too), the
// status line's messages scoped to their view, the document title that the
// window mirrors, and the listening reports sent to the host.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, localTrack, preferencesKey,
} from "./core-fixture.mjs";

let server;
let browser;
const tracks = [
  localTrack(1),
  localTrack(2, { artist: "" }),
  localTrack(3),
];
const noAutoplay = { [preferencesKey]: { autoplay: false } };

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

function waitPlaying(page, id) {
  return until(
    page,
    ({ state }, want) => state.selected?.id === want && !document.getElementById("audio").paused && document.getElementById("audio").readyState >= 2,
    id,
  );
}

async function playing(index, records = noAutoplay) {
  const opened = await openPage(browser, server, { tracks, records, methods: { RecordListen: () => undefined } });
  await until(opened.page, ({ state }, count) => state.tracks.length === count, tracks.length);
  await inPage(opened.page, ({ state, playback }, at) => playback.playSelection(state.tracks[at], state.tracks), index);
  await waitPlaying(opened.page, tracks[index].id);
  return opened;
}

const paused = (page) => page.evaluate(() => document.getElementById("audio").paused);

test("Space plays and pauses after a slider or a button was used with the pointer, but types in the search box", async () => {
  const { page, context } = await playing(0);
  for (const slider of ["#seek", "#volume"]) {
    const box = await page.locator(slider).boundingBox();
    await page.mouse.click(box.x + box.width * 0.3, box.y + box.height / 2);
    assert.notEqual(await page.evaluate(() => document.activeElement?.id), slider.slice(1), `${slider} gave the focus back`);
    await page.keyboard.press("Space");
    assert.equal(await paused(page), true, slider);
    await page.keyboard.press("Space");
    await until(page, () => !document.getElementById("audio").paused);
  }
  // A slider reached with the keyboard keeps the focus, and Space still plays or pauses there.
  await page.focus("#volume");
  await page.keyboard.press("Space");
  assert.equal(await paused(page), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), "volume");

  // A button clicked with the pointer keeps no claim on Space; one reached
  // with the keyboard is pressed by it.
  await page.click("#shuffle");
  const shuffled = await page.getAttribute("#shuffle", "aria-pressed");
  await page.keyboard.press("Space");
  await until(page, () => !document.getElementById("audio").paused);
  await page.keyboard.press("Space");
  assert.equal(await paused(page), true);
  assert.equal(await page.getAttribute("#shuffle", "aria-pressed"), shuffled);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "shuffle");
  await page.keyboard.press("Space");
  assert.notEqual(await page.getAttribute("#shuffle", "aria-pressed"), shuffled);
  assert.equal(await paused(page), true);

  await page.focus("#search");
  await page.keyboard.press("Space");
  assert.equal(await page.inputValue("#search"), " ");
  assert.equal(await paused(page), true);
  await context.close();
});

test("the document title follows the song", async () => {
  const { page, context } = await playing(0);
  assert.equal(await page.title(), "Song 1 — Artist 1");
  await page.click("#next");
  assert.equal(await page.title(), "Song 2");
  await inPage(page, ({ playback }) => playback.emptyPlayer());
  assert.equal(await page.title(), "Orvina");
  await context.close();
});

test("a notice belongs to its view; an error stays until dismissed; neither moves the content", async () => {
  const { page, context } = await openPage(browser, server, { tracks });
  await until(page, ({ state }, count) => state.tracks.length === count, tracks.length);
  await page.click("#nav-library");
  const say = (text, kind) =>
    page.evaluate(async ([message, sort]) => (await import("/js/platform/status.js")).status(message, sort), [text, kind]);
  const titleTop = () => page.$eval("#library-title", (title) => title.getBoundingClientRect().top);
  const top = await titleTop();

  await say("Added 3 songs");
  assert.equal(await page.textContent("#status"), "Added 3 songs");
  assert.equal(await titleTop(), top);
  assert.equal(await page.isVisible("#status-close"), false);
  await page.click("#nav-home");
  assert.equal(await page.textContent("#status"), "");

  // Another playlist is another view.
  await page.click("#nav-library");
  await say("Removed from Evening.");
  await page.selectOption("#playlists", "smart:never");
  assert.equal(await page.textContent("#status"), "");

  const listTop = await titleTop();
  await say("Orvina could not remove this song.", "error");
  assert.equal(await titleTop(), listTop);
  await page.click("#nav-home");
  await page.click("#nav-library");
  assert.equal(await page.textContent("#status"), "Orvina could not remove this song.");
  await page.click("#status-close");
  assert.equal(await page.textContent("#status"), "");

  // A notice goes by itself after a few seconds; an error does not.
  const lifetime = await page.evaluate(async () => (await import("/js/platform/status.js")).noticeLifetime);
  await say("Added 1 song");
  await page.waitForTimeout(lifetime + 300);
  assert.equal(await page.textContent("#status"), "");
  await say("Orvina could not add the selected files.", "error");
  await page.waitForTimeout(lifetime + 300);
  assert.equal(await page.textContent("#status"), "Orvina could not add the selected files.");
  await context.close();
});

test("listens are reported: skipped before 30 seconds, played at the end or past half the song", async () => {
  const listens = (page) =>
    page.evaluate(() => window.__calls.filter((call) => call.name === "RecordListen").map((call) => call.args));
  const [first, second, third] = tracks.map((track) => track.id);
  server.media.set(third, 3);
  const { page, context } = await playing(0);
  await page.click("#next");
  await waitPlaying(page, second);
  assert.deepEqual(await listens(page), [[first, "skipped"]]);

  // A seek near the end is not listening, but the natural end is a play.
  await inPage(page, async () => {
    const audio = document.getElementById("audio");
    audio.currentTime = 9.7;
  });
  await waitPlaying(page, third);
  assert.deepEqual(await listens(page), [[first, "skipped"], [second, "played"]]);

  // More than half of a 3-second song heard counts before its end, once.
  // (The first position report of a new song may still carry the last one's
  // time, so the count can lag the position by one report.)
  await until(page, (_, id) => {
    const last = window.__calls.filter((call) => call.name === "RecordListen").at(-1);
    return last && last.args[0] === id && last.args[1] === "played";
  }, third);
  assert.deepEqual((await listens(page)).at(-1), [third, "played"]);
  assert.equal(await page.evaluate(() => document.getElementById("audio").ended), false);
  await until(page, () => document.getElementById("playback-status").textContent === "Finished");
  assert.equal((await listens(page)).filter(([id]) => id === third).length, 1);
  await context.close();
});

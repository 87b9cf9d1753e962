import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  suiteBrowser,
  openPage,
  pageState,
  waitForText,
  calls,
  catalogueRecord,
  localTrack,
  waitLimit,
} from "./online-fixtures.mjs";

let browser;
before(async () => {
  browser = await suiteBrowser();
});
after(async () => {
  await browser?.close();
});

const cid = (name) => (name + "___________").slice(0, 11);
const withCover = catalogueRecord(cid("covered"), "Covered", "Band", {
  cover: "http://plain.invalid/c.jpg",
  mirrors: ["https://img.invalid/m.jpg"],
});
const audiusBare = catalogueRecord("audius:bare1", "Bare", "Solo");
const pictured = localTrack("e", "Local Song", "Local Artist", { art: "yes", album: "Album" });

async function lastReport(page) {
  const reports = await calls(page, "DisplayNotchWithArtwork");
  return reports.at(-1);
}

test("floating-player reports carry the song and its HTTPS artwork; a local song sends none", async () => {
  const session = await openPage(browser, {
    homeSeed: false,
    answers: { HomeCatalogue: [withCover, audiusBare], Library: [pictured] },
    storage: { "orvina.desktop.preferences.v1": { floating: { enabled: true, edge: "left" } } },
  });
  const { page } = session;
  try {
    await waitForText(page, "featured-title", "Covered");
    // Switched on, but hidden until a song is loaded: its buttons would do nothing yet.
    assert.deepEqual(await lastReport(page), [false, "left", "", "", "", false, ""]);

    await page.click("#featured-play");
    await waitForText(page, "playback-status", "Streaming");
    assert.deepEqual(await lastReport(page), [true, "left", withCover.id, "Covered", "Band", true, "https://img.invalid/m.jpg"]);

    // Nothing serves this stream here; the report is sent all the same.
    await page.click(`.music-card[data-track="${audiusBare.id}"]`);
    await waitForText(page, "track-title", "Bare");
    const report = await lastReport(page);
    assert.deepEqual([...report.slice(0, 5), report[6]], [true, "left", audiusBare.id, "Bare", "Solo", ""]);

    await page.waitForFunction(() => !document.getElementById("home-library").hidden, null, { timeout: waitLimit });
    await page.click(`#home-library-tracks .track-row[data-track="${pictured.id}"] .pick`);
    await waitForText(page, "playback-status", "Playing from this computer");
    assert.deepEqual(await lastReport(page), [true, "left", pictured.id, "Local Song", "Local Artist", true, ""]);

    await page.click("#appearance");
    await page.selectOption("#floating-edge", "bottom");
    await page.uncheck("#floating-player");
    assert.deepEqual((await lastReport(page)).slice(0, 2), [false, "bottom"]);
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem("orvina.desktop.preferences.v1")));
    assert.deepEqual(saved.floating, { enabled: false, edge: "bottom" });
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("settings saved with the wrong types still give a report the host accepts", async () => {
  const session = await openPage(browser, {
    homeSeed: false,
    answers: { HomeCatalogue: [withCover] },
    storage: { "orvina.desktop.preferences.v1": { floating: { enabled: "yes", edge: 4 } } },
  });
  try {
    await session.page.waitForFunction(() => window.__calls.some((call) => call.name === "DisplayNotchWithArtwork"), null, {
      timeout: waitLimit,
    });
    assert.deepEqual((await lastReport(session.page)).slice(0, 2), [false, "top"], "no song loaded yet");
    await waitForText(session.page, "featured-title", "Covered");
    await session.page.click("#featured-play");
    await waitForText(session.page, "track-title", "Covered");
    assert.deepEqual((await lastReport(session.page)).slice(0, 2), [true, "top"]);
  } finally {
    await session.close();
  }
});

test("floating player actions click the deck buttons, which do nothing while disabled", async () => {
  const songs = ["a", "b"].map((name) => catalogueRecord(cid(name), "Song " + name, "Artist " + name));
  const session = await openPage(browser, { homeSeed: false, answers: { HomeCatalogue: songs, RelatedCatalogue: [] } });
  const { page } = session;
  try {
    await waitForText(page, "featured-title", "Song a");
    await page.evaluate(() => window.__emit("orvina:notch", "next"));
    await page.evaluate(() => window.__emit("orvina:notch", "play"));
    assert.equal((await pageState(page)).selected, null, "nothing selected, the buttons are disabled");

    await page.click("#featured-play");
    await waitForText(page, "playback-status", "Streaming");
    await page.evaluate(() => window.__emit("orvina:notch", "play"));
    await waitForText(page, "playback-status", "Paused");
    await page.evaluate(() => window.__emit("orvina:notch", "next"));
    await waitForText(page, "track-title", "Song b");
    for (const action of ["shuffle", "repeat", "art", "", "Next"]) {
      await page.evaluate((name) => window.__emit("orvina:notch", name), action);
    }
    assert.equal(await page.getAttribute("#shuffle", "aria-pressed"), "false", "other ids are not clicked");
    assert.equal(await page.evaluate(() => document.getElementById("now-playing").open), false);
    await page.evaluate(() => window.__emit("orvina:notch", "previous"));
    await waitForText(page, "track-title", "Song a");
  } finally {
    await session.close();
  }
});

test("the system media controls show the song, its album and its picture", async () => {
  const session = await openPage(browser, { homeSeed: false, answers: { HomeCatalogue: [withCover], Library: [pictured] } });
  const { page } = session;
  try {
    await page.waitForFunction(() => !document.getElementById("home-library").hidden, null, { timeout: waitLimit });
    assert.equal(await page.evaluate(() => navigator.mediaSession.playbackState), "none");
    await page.click(`#home-library-tracks .track-row[data-track="${pictured.id}"] .pick`);
    await waitForText(page, "playback-status", "Playing from this computer");
    const shown = await page.evaluate(() => {
      const { title, artist, album, artwork } = navigator.mediaSession.metadata;
      return { title, artist, album, artwork: artwork.map((entry) => entry.src), state: navigator.mediaSession.playbackState };
    });
    assert.deepEqual(shown, {
      title: "Local Song",
      artist: "Local Artist",
      album: "Album",
      artwork: [new URL("/local/cover/" + pictured.id, page.url()).href],
      state: "playing",
    });

    await page.click("#featured-play");
    await waitForText(page, "playback-status", "Streaming");
    const online = await page.evaluate(() => ({
      album: navigator.mediaSession.metadata.album,
      artwork: navigator.mediaSession.metadata.artwork.map((entry) => entry.src),
    }));
    assert.deepEqual(online, { album: "", artwork: ["https://img.invalid/m.jpg"] });
  } finally {
    await session.close();
  }
});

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
    assert.deepEqual(saved.floating, { enabled: false, edge: "bottom", chosen: true });
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("where the desktop cannot float the player it is off until the listener turns it on, and the settings say why", async () => {
  const session = await openPage(browser, {
    homeSeed: false,
    answers: { HomeCatalogue: [withCover], FloatingPlayerSupport: { floats: false } },
    // Saved on before this desktop was known: no choice of the listener's.
    storage: { "orvina.desktop.preferences.v1": { floating: { enabled: true, edge: "left" } } },
  });
  const { page } = session;
  try {
    await waitForText(page, "featured-title", "Covered");
    await page.click("#featured-play");
    await waitForText(page, "playback-status", "Streaming");
    assert.equal((await lastReport(page))[0], false);
    await page.click("#appearance");
    assert.equal(await page.isChecked("#floating-player"), false);
    assert.equal(await page.isDisabled("#focus-pill"), true);
    assert.equal(
      await page.textContent("#floating-player-note"),
      "This desktop doesn’t let apps float above other windows; its own media controls show Orvina",
    );
    assert.equal(await page.isVisible("#floating-player-note"), true);

    await page.check("#floating-player");
    assert.deepEqual((await lastReport(page)).slice(0, 3), [true, "left", withCover.id]);
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem("orvina.desktop.preferences.v1")));
    assert.deepEqual(saved.floating, { enabled: true, edge: "left", chosen: true });
    assert.equal(await page.isDisabled("#focus-pill"), false);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("a desktop that floats the player shows no note", async () => {
  const session = await openPage(browser, { homeSeed: false, answers: { FloatingPlayerSupport: { floats: true } } });
  try {
    await session.page.click("#appearance");
    assert.equal(await session.page.isChecked("#floating-player"), true);
    assert.equal(await session.page.isVisible("#floating-player-note"), false);
  } finally {
    await session.close();
  }
});

test("the host hears while any of the page's dialogs is open, whoever opens it, but not the now-playing view", async () => {
  const session = await openPage(browser, { homeSeed: false });
  const { page } = session;
  const reports = async () => (await calls(page, "ReportDialogOpen")).map(([open]) => open);
  const until = (count) =>
    page.waitForFunction((n) => window.__calls.filter((call) => call.name === "ReportDialogOpen").length >= n, count, {
      timeout: waitLimit,
    });
  try {
    // A real opener and Escape.
    await page.click("#appearance");
    await until(1);
    await page.keyboard.press("Escape");
    await until(2);
    assert.deepEqual(await reports(), [true, false]);

    const dialogs = await page.evaluate(() => [...document.querySelectorAll("dialog")].map((dialog) => dialog.id));
    for (const id of ["queue-dialog", "settings", "playlist-editor", "playlist-picker", "remove-confirm",
                      "import-failures", "song-details", "playlist-delete-confirm"]) {
      assert.ok(dialogs.includes(id), id);
    }
    let expected = 2;
    for (const id of dialogs.filter((id) => id !== "now-playing")) {
      await page.evaluate((dialogId) => document.getElementById(dialogId).showModal(), id);
      await until((expected += 1));
      // A second dialog over the first changes nothing; closing the last does.
      await page.evaluate(() => document.getElementById("now-playing").show());
      await page.evaluate((dialogId) => document.getElementById(dialogId).close(), id);
      await until((expected += 1));
      await page.evaluate(() => document.getElementById("now-playing").close());
      assert.deepEqual((await reports()).slice(-2), [true, false], id);
    }
    await page.waitForTimeout(200);
    assert.equal((await reports()).length, expected, "the now-playing view alone reports nothing");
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

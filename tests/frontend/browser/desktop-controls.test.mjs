// The page's side of the desktop: the playback report for the desktop's media
// controls and their requests ("orvina:media"), the song-notification
// setting, the floating player's settings request ("orvina:settings"), and
// the first run's invitation to add music on the home view.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  suiteBrowser, openPage, pageState, waitForText, calls, catalogueRecord, localTrack, waitLimit,
} from "./online-fixtures.mjs";

let browser;
before(async () => {
  browser = await suiteBrowser();
});
after(async () => {
  await browser?.close();
});

const songs = ["one", "two"].map((name) => catalogueRecord((name + "___________").slice(0, 11), "Song " + name, "Band"));

async function reports(page) {
  return calls(page, "ReportPlayback");
}

// Waits for a report that `matches`. The predicate runs here, on the reports
// read from the page: source text evaluated in the page would meet its
// content policy, which forbids evaluating strings.
async function waitForReport(page, matches) {
  const deadline = Date.now() + waitLimit;
  while (!(await reports(page)).some((args) => matches(args))) {
    if (Date.now() > deadline) throw new Error(`no playback report matching ${matches.toString()}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

test("the page reports its playback on changes and seeks, and carries out the media controls' requests", async () => {
  const session = await openPage(browser, { homeSeed: false, answers: { HomeCatalogue: songs, RelatedCatalogue: [] } });
  const { page } = session;
  try {
    await waitForText(page, "featured-title", "Song one");
    await page.click("#featured-play");
    await waitForText(page, "playback-status", "Streaming");
    // Position, duration, rate, volume, playing, shuffle, repeat, seeked,
    // repeat one, stopped; the stream is 30 s long.
    await waitForReport(page, (args) => args[1] === 30 && args[4] === true && args[7] === false);
    for (const args of await reports(page)) {
      assert.equal(args.length, 10);
      assert.ok(args.slice(0, 4).every(Number.isFinite), JSON.stringify(args));
    }

    // Reports come with changes, not with every frame of playback.
    const before = (await reports(page)).length;
    await page.waitForTimeout(1500);
    assert.ok((await reports(page)).length - before <= 1, "no reports while nothing changes");

    await page.evaluate(() => window.__emit("orvina:media", "seek", 12));
    await waitForReport(page, (args) => args[7] === true && Math.abs(args[0] - 12) < 1);
    assert.ok(Math.abs((await page.evaluate(() => document.getElementById("audio").currentTime)) - 12) < 1);

    await page.evaluate(() => window.__emit("orvina:media", "volume", 0.3));
    assert.equal(await page.evaluate(() => document.getElementById("volume").value), "0.3");
    await waitForReport(page, (args) => args[3] === 0.3);

    await page.evaluate(() => window.__emit("orvina:media", "rate", 1.5));
    await waitForReport(page, (args) => args[2] === 1.5);
    await page.evaluate(() => window.__emit("orvina:media", "rate", 9));
    assert.equal(await page.evaluate(() => document.getElementById("audio").playbackRate), 1.5, "out of range");

    await page.evaluate(() => window.__emit("orvina:media", "shuffle", true));
    await page.evaluate(() => window.__emit("orvina:media", "repeat", true));
    await waitForReport(page, (args) => args[5] === true && args[6] === true);
    assert.equal(await page.getAttribute("#shuffle", "aria-pressed"), "true");
    assert.equal(await page.getAttribute("#repeat", "aria-pressed"), "true");
    // Asking for what is already so changes nothing (a toggle would flip it back).
    await page.evaluate(() => window.__emit("orvina:media", "repeat", true));
    assert.equal(await page.getAttribute("#repeat", "aria-pressed"), "true");

    await page.evaluate(() => window.__emit("orvina:media", "pause"));
    await waitForText(page, "playback-status", "Paused");
    await page.evaluate(() => window.__emit("orvina:media", "pause"));
    await waitForText(page, "playback-status", "Paused");
    await page.evaluate(() => window.__emit("orvina:media", "play"));
    await waitForText(page, "playback-status", "Streaming");

    // Unknown requests and unusable values are ignored.
    await page.evaluate(() => {
      window.__emit("orvina:media", "next");
      window.__emit("orvina:media", "seek", "12");
      window.__emit("orvina:media", "volume", null);
      window.__emit("orvina:media", "shuffle", 0);
    });
    assert.equal((await pageState(page)).selected, songs[0].id);
    assert.equal(await page.evaluate(() => document.getElementById("volume").value), "0.3");
    assert.equal(await page.getAttribute("#shuffle", "aria-pressed"), "true");
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("media requests with no song selected do nothing", async () => {
  const session = await openPage(browser, { homeSeed: false });
  const { page } = session;
  try {
    await page.evaluate(() => {
      window.__emit("orvina:media", "play");
      window.__emit("orvina:media", "seek", 5);
    });
    assert.equal((await pageState(page)).selected, null);
    assert.equal(await page.evaluate(() => document.getElementById("audio").paused), true);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("song notifications are off by default; the setting reaches the host and is kept", async () => {
  const session = await openPage(browser, { homeSeed: false });
  const { page } = session;
  try {
    await page.waitForFunction(() => window.__calls.some((call) => call.name === "SetSongNotifications"), null, {
      timeout: waitLimit,
    });
    assert.deepEqual(await calls(page, "SetSongNotifications"), [[false]]);
    await page.click("#appearance");
    assert.equal(await page.isChecked("#song-notifications"), false);
    await page.check("#song-notifications");
    assert.deepEqual((await calls(page, "SetSongNotifications")).at(-1), [true]);
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem("orvina.desktop.preferences.v1")));
    assert.equal(saved.notifications, true);
  } finally {
    await session.close();
  }

  const again = await openPage(browser, {
    homeSeed: false,
    storage: { "orvina.desktop.preferences.v1": { notifications: true } },
  });
  try {
    await again.page.waitForFunction(() => window.__calls.some((call) => call.name === "SetSongNotifications"), null, {
      timeout: waitLimit,
    });
    assert.deepEqual(await calls(again.page, "SetSongNotifications"), [[true]]);
    assert.equal(await again.page.isChecked("#song-notifications"), true);
  } finally {
    await again.close();
  }
});

test("the floating player's settings request opens them with the player's box in focus", async () => {
  const session = await openPage(browser, { homeSeed: false });
  const { page } = session;
  try {
    await page.evaluate(() => window.__emit("orvina:settings", "elsewhere"));
    assert.equal(await page.evaluate(() => document.getElementById("settings").open), false);
    await page.evaluate(() => window.__emit("orvina:settings", "floating-player"));
    assert.equal(await page.evaluate(() => document.getElementById("settings").open), true);
    assert.equal(await page.evaluate(() => document.activeElement?.id), "floating-player");
  } finally {
    await session.close();
  }
});

test("an empty library's home view invites adding music and folders", async () => {
  const session = await openPage(browser, {
    homeSeed: false,
    answers: { Library: [], Import: { added: 2, duplicate: 0, failed: 0 }, ImportFolders: { reject: "no folder dialog" } },
  });
  const { page } = session;
  try {
    await page.waitForSelector("#home-invite:not([hidden])", { timeout: waitLimit });
    assert.equal(await page.textContent("#home-add-music"), "Add music");
    assert.equal(await page.textContent("#home-add-folder"), "Add folder");

    await page.click("#home-add-folder");
    await waitForText(page, "status", "Orvina could not add the selected folders.");
    assert.equal((await calls(page, "ImportFolders")).length, 1);

    // After an import the library is read again; with songs in it the invitation goes.
    await page.evaluate(() => (window.__answers.Library = [
      { id: "a".repeat(64), title: "Added", artist: "", album: "", ext: ".wav", art: "" },
    ]));
    await page.click("#home-add-music");
    await waitForText(page, "status", "Added 2 songs");
    assert.equal((await calls(page, "Import")).length, 1);
    await page.waitForSelector("#home-invite", { state: "hidden", timeout: waitLimit });
  } finally {
    await session.close();
  }
});

test("the invitation stays hidden with songs in the library and without a host", async () => {
  const withSongs = await openPage(browser, { homeSeed: false, answers: { Library: [localTrack("b", "Kept", "Artist")] } });
  try {
    await withSongs.page.waitForSelector("#home-library:not([hidden])", { timeout: waitLimit });
    assert.equal(await withSongs.page.isHidden("#home-invite"), true);
  } finally {
    await withSongs.close();
  }
  const noHost = await openPage(browser, { homeSeed: false, bridge: false });
  try {
    assert.equal(await noHost.page.isHidden("#home-invite"), true);
  } finally {
    await noHost.close();
  }
});

// Honest playback states for online songs, the songs offered without a
// discovery service, covers through the host's cache and the "Online music"
// setting, on the real page with a fake bridge and Audius streams served by
// the test server.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  suiteBrowser, openPage, pageState, waitForText, calls, catalogueRecord, waitLimit,
} from "./online-fixtures.mjs";

let browser;
before(async () => {
  browser = await suiteBrowser();
});
after(async () => {
  await browser?.close();
});

const audius = (url) => ({ discoveryBase: "", audiusApiBase: url });
const song = (id, title, artist = "Artist") => catalogueRecord("audius:" + id, title, artist);
const failedText = "Playback unavailable. Press Play to retry.";
const skippingText = "This stream couldn’t load. Playing the next song…";
const stoppedText = "This stream couldn’t load. Check your connection, then press Play to retry.";
const offlineText = "You’re offline. Online music will play again once you’re connected.";
// Longer than the notice before the next song.
const pastSkip = 3200;

function deckState(page) {
  return page.evaluate(() => {
    const audio = document.getElementById("audio");
    const play = document.getElementById("play");
    return {
      deck: document.getElementById("playback-status").textContent,
      urgent: document.getElementById("playback-status").dataset.urgent,
      label: play.getAttribute("aria-label"),
      tooltip: play.title,
      paused: audio.paused,
      session: navigator.mediaSession.playbackState,
      status: document.getElementById("status").textContent,
    };
  });
}

async function lastFloatingReport(page) {
  const reports = await calls(page, "DisplayNotchWithArtwork");
  return reports[reports.length - 1];
}

test("a failed stream shows Play everywhere, keeps the retry line and moves on only once", async () => {
  const home = [song("Broken1", "First"), song("Broken2", "Second"), song("Good1", "Third")];
  const session = await openPage(browser, { homeSeed: false, services: audius, answers: { HomeCatalogue: home } });
  const { page, requests } = session;
  try {
    await waitForText(page, "featured-title", "First");
    await page.click("#featured-play");
    await waitForText(page, "playback-status", failedText);
    let view = await deckState(page);
    assert.deepEqual(view, {
      deck: failedText, urgent: "true", label: "Play", tooltip: "Play", paused: true, session: "paused",
      status: skippingText,
    });
    assert.equal((await lastFloatingReport(page))[5], false, "the floating player is told nothing plays");

    // The next song fails too: two in a row stop the player where it is.
    await page.waitForFunction(() => document.getElementById("track-title").textContent === "Second", null, {
      timeout: waitLimit,
    });
    await waitForText(page, "status", stoppedText);
    await page.waitForTimeout(pastSkip);
    view = await deckState(page);
    assert.deepEqual([view.deck, view.label, view.paused, view.status], [failedText, "Play", true, stoppedText]);
    assert.equal((await pageState(page)).selected, "audius:Broken2");
    assert.ok(!requests.includes("/v1/tracks/Good1/stream"), "nothing plays by itself after the second failure");
    // The API's stream was asked twice (the second may land on another host), and no more.
    assert.equal(requests.filter((path) => path === "/v1/tracks/Broken1/stream").length, 2);

    // Play retries the song the listener is on.
    await page.click("#play");
    await page.waitForFunction(() => document.getElementById("playback-status").dataset.urgent === "true", null, {
      timeout: waitLimit,
    });
    await page.waitForTimeout(300);
    assert.equal(requests.filter((path) => path === "/v1/tracks/Broken2/stream").length >= 2, true);
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("offline, a failed stream is said once and nothing moves on until the listener acts", async () => {
  const home = [song("Good1", "First"), song("Good2", "Second")];
  const session = await openPage(browser, { homeSeed: false, services: audius, answers: { HomeCatalogue: home } });
  const { page, context } = session;
  try {
    await waitForText(page, "featured-title", "First");
    await page.evaluate(() => {
      window.__said = [];
      const line = document.getElementById("status");
      new MutationObserver(() => window.__said.push(line.textContent)).observe(line, { childList: true, subtree: true, characterData: true });
    });
    await context.setOffline(true);
    await page.click("#featured-play");
    await waitForText(page, "playback-status", failedText);
    await page.click("#play");
    await page.waitForTimeout(pastSkip);
    const view = await deckState(page);
    assert.deepEqual([view.label, view.paused, view.status], ["Play", true, offlineText]);
    assert.deepEqual(await page.evaluate(() => window.__said.filter((text) => text !== "")), [offlineText]);
    assert.equal((await pageState(page)).selected, "audius:Good1");

    await context.setOffline(false);
    await waitForText(page, "status", "");
    await page.click("#play");
    await waitForText(page, "playback-status", "Streaming");
  } finally {
    await session.close();
  }
});

test("a restored online song is not loaded until Play, and then resumes at its position", async () => {
  const saved = song("Good1", "Restored");
  const session = await openPage(browser, {
    homeSeed: false,
    services: audius,
    answers: { HomeCatalogue: { reject: "offline" } },
    storage: {
      "orvina.desktop.preferences.v1": { selected: saved.id, queue: [saved.id], catalogue: [saved], autoplay: false },
      "orvina.desktop.playhead.v1": { id: saved.id, position: 2.5 },
    },
  });
  const { page, requests } = session;
  try {
    await waitForText(page, "track-title", "Restored");
    await page.waitForTimeout(500);
    const view = await deckState(page);
    assert.deepEqual([view.deck, view.urgent, view.status, view.label], ["Paused", "false", "", "Play"]);
    assert.equal(await page.evaluate(() => document.getElementById("audio").getAttribute("src")), null);
    assert.equal(await page.textContent("#current-time"), "0:02");
    assert.ok(!requests.some((path) => path.startsWith("/v1/tracks/")), "no stream was asked for");

    await page.click("#play");
    await waitForText(page, "playback-status", "Streaming");
    const time = await page.evaluate(() => document.getElementById("audio").currentTime);
    assert.ok(time >= 2.5 && time < 6, `resumed at ${time}`);
  } finally {
    await session.close();
  }
});

test("without a discovery service only Audius songs are offered; saved ones that need it show as unavailable", async () => {
  const needsDiscovery = catalogueRecord("abcdefghijk", "Needs Discovery", "Old");
  const playable = song("Good1", "Plays");
  const list = { id: "l1", name: "Mixed", tracks: [needsDiscovery.id, playable.id] };
  const session = await openPage(browser, {
    services: audius,
    answers: { HomeCatalogue: { reject: "offline" }, Library: [] },
    storage: {
      "orvina.desktop.preferences.v1": {
        selected: needsDiscovery.id, queue: [needsDiscovery.id, playable.id], catalogue: [needsDiscovery, playable],
        lists: [list], autoplay: false,
      },
      "orvina.desktop.home.v1": [{ ...needsDiscovery, stream: "https://old.test/audio/abcdefghijk" }],
    },
  });
  const { page, requests } = session;
  try {
    // The seed's and the cache's 11-character songs are not shown: the home view says so plainly.
    await waitForText(page, "home-status", "Online music is unavailable right now.");
    assert.equal(await page.textContent("#refresh-home"), "Retry");
    assert.equal(await page.isHidden("#featured"), true);
    // The saved song that needs a discovery service is not restored.
    assert.equal(await page.textContent("#track-title"), "Choose a song");
    assert.equal(await page.textContent("#status"), "");

    await page.click("#nav-library");
    await page.selectOption("#playlists", "l1");
    const rows = await page.$$eval("#tracks .track-row", (nodes) =>
      nodes.map((row) => [row.dataset.track, row.classList.contains("is-unavailable")]));
    assert.deepEqual(rows, [[needsDiscovery.id, true], [playable.id, false]]);
    // Marked unavailable for assistive technology, it still takes a pointer's click.
    await page.click(`#tracks [data-track="${needsDiscovery.id}"] .pick`, { force: true });
    await waitForText(page, "status", "This song isn’t available with the online music service in use.");
    assert.equal(await page.textContent("#track-title"), "Choose a song");

    // Playing the list passes over the unavailable song.
    await page.click(`#tracks [data-track="${playable.id}"] .pick`);
    await waitForText(page, "playback-status", "Streaming");
    await page.click("#next");
    await page.waitForTimeout(300);
    assert.equal((await pageState(page)).selected, playable.id);
    assert.ok(!requests.some((path) => path.includes("abcdefghijk")));
  } finally {
    await session.close();
  }
});

test("a failed stream tries its other hosts, then says what Audius says of the song", async () => {
  const removed = [song("Broken1", "Gone"), song("Good1", "Still Here")];
  let session = await openPage(browser, {
    homeSeed: false, services: audius, answers: { HomeCatalogue: removed, OnlineTrack: { state: "removed" } },
  });
  try {
    const { page, requests } = session;
    await waitForText(page, "featured-title", "Gone");
    await page.click("#featured-play");
    await waitForText(page, "status", "This song was removed from Audius. Playing the next song…");
    await waitForText(page, "playback-status", "Streaming");
    assert.equal((await pageState(page)).selected, "audius:Good1");
    // The API's stream once more (it picks another host) before giving up.
    assert.equal(requests.filter((path) => path === "/v1/tracks/Broken1/stream").length, 2);
    assert.deepEqual((await calls(page, "OnlineTrack")).map((args) => args[0]), ["audius:Broken1"]);
  } finally {
    await session.close();
  }

  // As the last song, a gated one says why and gives no advice that cannot help.
  session = await openPage(browser, {
    homeSeed: false, services: audius,
    answers: { HomeCatalogue: [song("Broken2", "Members Only")], OnlineTrack: { state: "supporters" } },
  });
  try {
    const { page } = session;
    await waitForText(page, "featured-title", "Members Only");
    await page.click("#featured-play");
    await waitForText(page, "status", "This song is only available to its supporters on Audius.");
    assert.equal((await deckState(page)).deck, failedText);
  } finally {
    await session.close();
  }
});

test("a stream redirected where the media policy refuses is logged and skipped, never retried", async () => {
  const home = [song("Refused1", "Far Away"), song("Good1", "Near By")];
  const session = await openPage(browser, { homeSeed: false, services: audius, answers: { HomeCatalogue: home } });
  const { page, requests } = session;
  const warnings = [];
  page.on("console", (message) => {
    if (message.type() === "warning") warnings.push(message.text());
  });
  try {
    await waitForText(page, "featured-title", "Far Away");
    await page.click("#featured-play");
    await waitForText(page, "status", skippingText);
    await waitForText(page, "playback-status", "Streaming");
    assert.equal((await pageState(page)).selected, "audius:Good1");
    assert.ok(warnings.some((line) => line.includes("audius:Refused1") && line.includes("media policy refuses")), warnings.join("\n"));
    assert.equal(requests.filter((path) => path === "/v1/tracks/Refused1/stream").length, 1);
  } finally {
    await session.close();
  }
});

test("online covers are asked of the host's artwork cache on the page's own origin", async () => {
  const pictured = catalogueRecord("audius:Pic1", "Pictured", "Painter", { cover: "https://cn1.audius.co/c/480x480.jpg" });
  const session = await openPage(browser, {
    homeSeed: false,
    services: (url) => ({ ...audius(url), onlineCovers: "/online/cover/" }),
    answers: { HomeCatalogue: [pictured] },
  });
  const { page } = session;
  try {
    await waitForText(page, "featured-title", "Pictured");
    await page.waitForFunction(() => document.querySelector("#featured .featured-cover img")?.naturalWidth === 1, null, {
      timeout: waitLimit,
    });
    assert.equal(
      await page.getAttribute("#featured .featured-cover img", "src"),
      "/online/cover/https%3A%2F%2Fcn1.audius.co%2Fc%2F480x480.jpg",
    );
  } finally {
    await session.close();
  }
});

test("the Online music setting: refused addresses, a service kept by the environment, and a switch", async () => {
  const session = await openPage(browser, {
    homeSeed: false,
    services: (url) => ({ ...audius(url), source: "environment", provider: "audius" }),
    answers: { HomeCatalogue: [], SetOnlineMusic: { reject: "the address must begin with https://" } },
  });
  const { page } = session;
  const note = () => page.evaluate(() => {
    const line = document.getElementById("online-music-note");
    return [line.textContent, line.dataset.urgent];
  });
  try {
    await page.click("#appearance");
    assert.deepEqual(await note(), ["For this run, ORVINA_AUDIUS_API_URL chooses the service.", "false"]);
    assert.equal(await page.isChecked("#online-audius"), true);
    assert.equal(await page.isHidden("#discovery-address"), true);

    await page.check("#online-discovery");
    assert.equal(await page.isVisible("#discovery-address"), true);
    await page.fill("#discovery-address", "http://mine.test/d/");
    await page.press("#discovery-address", "Enter");
    await page.waitForFunction(() => document.getElementById("online-music-note").dataset.urgent === "true");
    assert.deepEqual(await note(), ["The address must begin with https://.", "true"]);
    assert.equal(await page.evaluate(() => document.getElementById("settings").open), true, "Enter keeps the dialog open");
    assert.deepEqual((await calls(page, "SetOnlineMusic")).at(-1), ["discovery", "http://mine.test/d/"]);

    // The environment keeps Audius in force: the choice is saved, nothing reloads.
    await page.evaluate(() => {
      window.__answers.SetOnlineMusic = { provider: "audius", source: "environment", discoveryBase: "",
        audiusApiBase: location.origin, savedProvider: "discovery", savedDiscovery: "https://mine.test/d/" };
    });
    await page.click("#apply-online-music");
    await page.waitForFunction(() => document.getElementById("online-music-note").textContent.startsWith("Saved."));
    assert.deepEqual(await note(), ["Saved. For this run, ORVINA_AUDIUS_API_URL chooses the service.", "false"]);
    await page.evaluate(() => (window.__stillHere = true));

    // A new service in force: the page says so and loads again.
    await page.evaluate(() => {
      window.__answers.SetOnlineMusic = { provider: "discovery", source: "settings", discoveryBase: "https://mine.test/d/",
        audiusApiBase: location.origin, savedProvider: "discovery", savedDiscovery: "https://mine.test/d/" };
    });
    const reloaded = page.waitForEvent("load", { timeout: waitLimit });
    await page.click("#apply-online-music");
    await page.waitForFunction(() => document.getElementById("online-music-note").textContent === "Switching to your discovery service…");
    await reloaded;
    assert.equal(await page.evaluate(() => window.__stillHere), undefined);
  } finally {
    await session.close();
  }
});

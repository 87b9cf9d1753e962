import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suiteBrowser, openPage, pageState, waitForText, calls, catalogueRecord, waitLimit } from "./online-fixtures.mjs";

let browser;
before(async () => {
  browser = await suiteBrowser();
});
after(async () => {
  await browser?.close();
});

const cid = (name) => (name + "___________").slice(0, 11);
const seed = catalogueRecord(cid("seed"), "Seed Song", "Seed Artist");
const other = catalogueRecord(cid("other"), "Other Song", "Other Artist");
const related = [1, 2, 3].map((index) => catalogueRecord(cid("rel" + index), "Related " + index, "Near Artist"));

// A page whose home selection is `home`, with the related answer held back.
async function openWithHome(home, answers = {}) {
  const session = await openPage(browser, {
    homeSeed: false,
    answers: { HomeCatalogue: home, RelatedCatalogue: { hold: true }, SearchCatalogue: [], ...answers },
  });
  await waitForText(session.page, "featured-title", home[0].title);
  return session;
}

async function startFeatured(page) {
  await page.click("#featured-play");
  await waitForText(page, "playback-status", "Streaming");
}

async function waitForHeld(page, name) {
  await page.waitForFunction((method) => window.__held.some((call) => call.name === method), name, { timeout: waitLimit });
}

test("next at the end waits for the similar songs, then plays the first of them", async () => {
  const session = await openWithHome([seed]);
  const { page } = session;
  try {
    await startFeatured(page);
    await waitForHeld(page, "RelatedCatalogue");
    await page.click("#next");
    await waitForText(page, "playback-status", "Finding similar songs…");
    assert.equal(await page.getAttribute("#play", "aria-label"), "Pause");

    assert.deepEqual(await page.evaluate((answer) => window.__settle("RelatedCatalogue", answer), related), [seed.id]);
    await page.waitForFunction(() => document.getElementById("track-title").textContent.startsWith("Related"), null, {
      timeout: waitLimit,
    });
    const state = await pageState(page);
    assert.equal(state.queue.length, 4);
    assert.equal(state.queue[0], seed.id);
    assert.deepEqual([...state.queue.slice(1)].sort(), related.map((song) => song.id).sort());
    assert.deepEqual(state.originalOrder, state.queue);
    assert.equal(state.selected, state.queue[1], "the first song of the list");
    assert.deepEqual(state.radioSeeds, [seed.id], "the seeds stay");
    assert.equal(state.radioRequest, null);
    await waitForText(page, "playback-status", "Streaming");
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("pausing while waiting cancels the wait; the list is used at the next next", async () => {
  const session = await openWithHome([seed]);
  const { page } = session;
  try {
    await startFeatured(page);
    await waitForHeld(page, "RelatedCatalogue");
    await page.click("#next");
    await waitForText(page, "playback-status", "Finding similar songs…");
    await page.click("#play");
    await waitForText(page, "playback-status", "Paused");

    await page.evaluate((answer) => window.__settle("RelatedCatalogue", answer), related);
    await page.waitForFunction(
      async () => {
        const { state } = await import("/js/model/state.js");
        return Boolean(state.continuationRequest?.songs);
      },
      null,
      { timeout: waitLimit },
    );
    let state = await pageState(page);
    assert.equal(state.selected, seed.id, "the list takes no action by itself");
    assert.equal(state.radioRequest.waiting, false);

    await page.click("#next");
    state = await pageState(page);
    assert.equal(state.selected, state.queue[1]);
    assert.equal(state.queue.length, 4);
    assert.equal((await calls(page, "RelatedCatalogue")).length, 1, "the search ran once");
  } finally {
    await session.close();
  }
});

test("an empty continuation leaves the queue alone and repeats its message without searching again", async () => {
  const session = await openWithHome([seed]);
  const { page } = session;
  try {
    await startFeatured(page);
    await waitForHeld(page, "RelatedCatalogue");
    await page.evaluate(() => window.__settle("RelatedCatalogue", []));
    await page.waitForFunction(() => window.__calls.some((call) => call.name === "SearchCatalogue"), null, {
      timeout: waitLimit,
    });
    assert.deepEqual(await calls(page, "SearchCatalogue"), [["Seed Artist"]], "the artist search follows an empty related answer");
    await page.click("#next");
    await waitForText(page, "status", "No more similar songs are available right now.");
    await page.evaluate(() => (document.getElementById("status").textContent = ""));
    await page.click("#next");
    await waitForText(page, "status", "No more similar songs are available right now.");
    const state = await pageState(page);
    assert.deepEqual([state.selected, state.queue], [seed.id, [seed.id]]);
    assert.equal((await calls(page, "RelatedCatalogue")).length, 1);
  } finally {
    await session.close();
  }
});

test("a new selection discards a running search, and autoplay off never starts one", async () => {
  const session = await openWithHome([seed, other]);
  const { page } = session;
  try {
    // Queue [seed, other]: playing the last song starts the search, one related call per seed.
    await page.click(`.music-card[data-track="${other.id}"]`);
    await page.waitForFunction(() => window.__held.length === 2, null, { timeout: waitLimit });
    await page.click("#featured-play");
    await page.evaluate((answer) => {
      window.__settle("RelatedCatalogue", answer);
      window.__settle("RelatedCatalogue", answer);
    }, related);
    await page.waitForTimeout(100);
    let state = await pageState(page);
    assert.equal(state.selected, seed.id);
    assert.deepEqual(state.queue, [seed.id, other.id], "the stale list is not appended");

    await page.click("#show-queue");
    await page.uncheck("#autoplay");
    await page.click("#queue-dialog .dialog-header button");
    assert.equal(await page.isVisible("#queue-dialog"), false);
    await page.click("#next");
    await waitForText(page, "track-title", other.title);
    await page.click("#next");
    await waitForText(page, "track-title", seed.title);
    state = await pageState(page);
    assert.equal(state.queue.length, 2, "with autoplay off next wraps to the first song");
    assert.equal((await calls(page, "RelatedCatalogue")).length, 2, "no search after autoplay went off");
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem("orvina.desktop.preferences.v1")));
    assert.equal(saved.autoplay, false);
  } finally {
    await session.close();
  }
});

test("the now-playing view offers the similar songs once they are known", async () => {
  const session = await openWithHome([seed]);
  const { page } = session;
  try {
    await startFeatured(page);
    await waitForHeld(page, "RelatedCatalogue");
    await page.click("#art");
    await waitForText(page, "coming-tracks", "Finding similar songs…");
    assert.equal(await page.textContent("#coming-heading"), "Up next");

    await page.evaluate((answer) => window.__settle("RelatedCatalogue", answer), related);
    await waitForText(page, "coming-heading", "Similar songs");
    const rows = await page.$$eval("#coming-tracks .queue-song", (buttons) => buttons.map((button) => button.dataset.queueId));
    assert.equal(rows.length, 3);
    await page.click(`#coming-tracks .queue-song[data-queue-id="${rows[2]}"]`);
    const state = await pageState(page);
    assert.equal(state.selected, rows[2], "the picked song plays first");
    assert.equal(state.queue.length, 4);
  } finally {
    await session.close();
  }
});

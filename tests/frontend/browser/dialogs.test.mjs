import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { suiteBrowser, openPage, pageState, waitForText, catalogueRecord, waitLimit } from "./online-fixtures.mjs";

let browser;
before(async () => {
  browser = await suiteBrowser();
});
after(async () => {
  await browser?.close();
});

const cid = (name) => (name + "___________").slice(0, 11);
const songs = ["a", "b", "c", "d"].map((name) => catalogueRecord(cid(name), "Song " + name.toUpperCase(), "Artist " + name));

async function openPlaying(options = {}) {
  const session = await openPage(browser, { homeSeed: false, answers: { HomeCatalogue: songs, RelatedCatalogue: [] }, ...options });
  await waitForText(session.page, "featured-title", "Song A");
  await session.page.click("#featured-play");
  await waitForText(session.page, "track-title", "Song A");
  return session;
}

function layout(page) {
  return page.evaluate(() => {
    const byId = (id) => document.getElementById(id);
    const showQueue = byId("show-queue");
    return {
      open: byId("now-playing").open,
      deckIn: document.querySelector("footer.deck").parentElement.id,
      focused: document.activeElement?.id || document.activeElement?.tagName,
      backHidden: byId("close-player").hidden,
      showQueueIn: showQueue.parentElement.id || showQueue.parentElement.className,
      showQueueLast: showQueue.parentElement.lastElementChild === showQueue,
      beforeVolume: showQueue.nextElementSibling?.contains(byId("volume")) ?? false,
      comingHidden: byId("coming").hidden,
      coming: [...byId("coming-tracks").children].map((row) => row.dataset.queueId ?? row.textContent),
      heading: byId("coming-heading").textContent,
      washHidden: byId("player-wash").hidden,
      washFilled: byId("player-wash").childElementCount > 0,
      artTab: byId("art").tabIndex,
      artLabel: byId("art").getAttribute("aria-label"),
      artTitle: byId("art").title,
    };
  });
}

test("the now-playing view takes the deck in and gives it back, with focus where it belongs", async () => {
  const session = await openPlaying();
  const { page } = session;
  try {
    await page.click("#art");
    let view = await layout(page);
    assert.deepEqual(
      [view.open, view.deckIn, view.focused, view.backHidden, view.showQueueIn, view.showQueueLast, view.comingHidden],
      [true, "now-playing", "close-player", false, "coming", true, false],
    );
    assert.deepEqual(view.coming, [cid("b"), cid("c"), cid("d")]);
    assert.equal(view.heading, "Up next");
    assert.deepEqual([view.washHidden, view.washFilled], [false, true]);
    assert.deepEqual([view.artTab, view.artLabel, view.artTitle], [-1, "Close Now Playing", "Close Now Playing"]);

    await page.keyboard.press("Escape");
    view = await layout(page);
    assert.deepEqual(
      [view.open, view.deckIn, view.focused, view.backHidden, view.beforeVolume, view.comingHidden, view.coming],
      [false, "player-dock", "art", true, true, true, []],
    );
    assert.deepEqual([view.washHidden, view.washFilled], [true, false]);
    assert.deepEqual([view.artTab, view.artLabel, view.artTitle], [0, "Open Now Playing", "Open Now Playing"]);

    await page.click("#art");
    await page.click("#close-player");
    view = await layout(page);
    assert.deepEqual([view.open, view.deckIn, view.focused], [false, "player-dock", "art"]);
  } finally {
    await session.close();
  }
});

test("the coming-up list follows the queue, wraps with repeat and keeps focus on its row", async () => {
  const session = await openPlaying();
  const { page } = session;
  try {
    await page.click(`.music-card[data-track="${cid("c")}"]`);
    await waitForText(page, "track-title", "Song C");
    await page.click("#art");
    assert.deepEqual((await layout(page)).coming, [cid("d")]);

    await page.click("#repeat");
    let view = await layout(page);
    assert.deepEqual(view.coming, [cid("d"), cid("a"), cid("b")], "wraps to the start of the queue");

    // Redraw while a row has the focus (a click on "repeat" would take it away).
    await page.focus(`#coming-tracks [data-queue-id="${cid("d")}"]`);
    await page.evaluate(async () => (await import("/js/views/deck.js")).renderDeck());
    assert.equal(await page.evaluate(() => document.activeElement.dataset.queueId), cid("d"), "the redrawn row keeps the focus");
    await page.focus(`#coming-tracks [data-queue-id="${cid("a")}"]`);
    await page.evaluate(async () => (await import("/js/model/playback.js")).setRepeat("off"));
    view = await layout(page);
    assert.deepEqual(view.coming, [cid("d")]);
    assert.equal(view.focused, "show-queue", "the focused row is gone, so focus moves to the full queue");

    await page.click(`#coming-tracks [data-queue-id="${cid("d")}"]`);
    await waitForText(page, "track-title", "Song D");
    await page.waitForFunction(() => window.__calls.some((call) => call.name === "SearchCatalogue"), null, {
      timeout: waitLimit,
    });
    await waitForText(page, "coming-tracks", "You’re at the end of this queue.");
    view = await layout(page);
    assert.equal(view.heading, "Up next");
  } finally {
    await session.close();
  }
});

test("the queue dialog lists the queue and plays the picked song", async () => {
  const session = await openPlaying();
  const { page } = session;
  try {
    await page.click("#show-queue");
    assert.equal(await page.evaluate(() => document.getElementById("queue-dialog").open), true);
    const rows = await page.$$eval("#queue-tracks .queue-song", (buttons) =>
      buttons.map((button) => [button.dataset.queueId, button.getAttribute("aria-current"), button.querySelector("strong").textContent]),
    );
    assert.deepEqual(rows, [
      [cid("a"), "true", "Song A"],
      [cid("b"), null, "Song B"],
      [cid("c"), null, "Song C"],
      [cid("d"), null, "Song D"],
    ]);
    await page.click(`#queue-tracks [data-queue-id="${cid("c")}"]`);
    assert.equal(await page.evaluate(() => document.getElementById("queue-dialog").open), false);
    assert.equal((await pageState(page)).selected, cid("c"));
  } finally {
    await session.close();
  }
});

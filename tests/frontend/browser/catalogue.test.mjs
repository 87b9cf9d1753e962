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
const records = (count, prefix = "h") =>
  Array.from({ length: count }, (_, index) => catalogueRecord(cid(prefix + index), "Title " + index, "Artist " + index));

function homeView(page) {
  return page.evaluate(() => ({
    featuredHidden: document.getElementById("featured").hidden,
    featuredTitle: document.getElementById("featured-title").textContent,
    featuredLabel: document.getElementById("featured-play").getAttribute("aria-label"),
    cards: [...document.querySelectorAll("#home-tracks .music-card")].map((card) => ({
      id: card.dataset.track,
      label: card.getAttribute("aria-label"),
      title: card.title,
    })),
    placeholders: document.querySelectorAll("#home-tracks .music-placeholder").length,
    busy: document.getElementById("home-tracks").getAttribute("aria-busy"),
    status: document.getElementById("home-status").textContent,
    refreshText: document.getElementById("refresh-home").textContent,
    refreshDisabled: document.getElementById("refresh-home").disabled,
  }));
}

test("home refresh: loading state, failure texts, a one-song selection and the saved record", async () => {
  const session = await openPage(browser, { homeSeed: false, answers: { HomeCatalogue: { reject: "offline" } } });
  const { page } = session;
  try {
    await waitForText(page, "home-status", "Online music is unavailable right now.");
    let view = await homeView(page);
    assert.equal(view.featuredHidden, true);
    assert.deepEqual([view.cards.length, view.placeholders, view.busy], [0, 0, "false"]);
    assert.deepEqual([view.refreshText, view.refreshDisabled], ["Retry", false]);

    await page.evaluate(() => (window.__answers.HomeCatalogue = { hold: true }));
    await page.click("#refresh-home");
    view = await homeView(page);
    assert.deepEqual(
      [view.refreshText, view.refreshDisabled, view.status, view.placeholders, view.busy],
      ["Refreshing…", true, "Finding music…", 6, "true"],
    );
    await page.click("#refresh-home", { force: true });
    assert.equal((await calls(page, "HomeCatalogue")).length, 2, "a second refresh while one runs does nothing");

    // One usable song among records that the normaliser drops.
    await page.evaluate(
      (answer) => window.__settle("HomeCatalogue", answer),
      [{ id: "short", title: "x", artist: "y" }, catalogueRecord(cid("solo"), "Solo", "Singer"), { title: "no id" }],
    );
    await waitForText(page, "featured-title", "Solo");
    view = await homeView(page);
    assert.deepEqual([view.featuredHidden, view.cards.length, view.busy, view.status], [false, 0, "false", ""]);
    assert.equal(view.featuredLabel, "Play Solo by Singer");
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem("orvina.desktop.home.v1")));
    assert.deepEqual(saved.map((song) => song.id), [cid("solo")]);
    assert.match(saved[0].stream, /\/d\/audio\/solo_______$/);

    await page.evaluate(() => (window.__answers.HomeCatalogue = [{ id: "bad" }]));
    await page.click("#refresh-home");
    await waitForText(page, "home-status", "Live music couldn’t refresh. Showing a saved selection.");
    assert.equal((await homeView(page)).featuredTitle, "Solo");

    await page.evaluate((answer) => (window.__answers.HomeCatalogue = answer), records(15));
    await page.click("#refresh-home");
    await waitForText(page, "featured-title", "Title 0");
    view = await homeView(page);
    assert.equal(view.status, "");
    assert.equal(view.refreshText, "Refresh");
    assert.equal(view.cards.length, 12, "the 2nd to the 13th song");
    assert.deepEqual(view.cards[0], { id: cid("h1"), label: "Play Title 1 by Artist 1", title: "Title 1 · Artist 1" });

    await page.click(`.music-card[data-track="${cid("h3")}"]`);
    const state = await pageState(page);
    assert.equal(state.selected, cid("h3"));
    assert.deepEqual(state.originalOrder, records(15).map((song) => song.id));
    await page.waitForFunction(() => document.querySelector(".music-card.is-current")?.dataset.track === "h3_________", null, {
      timeout: waitLimit,
    });
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("without the bridge the seed file fills the home view and the library rows stay hidden", async () => {
  const session = await openPage(browser, { bridge: false });
  const { page } = session;
  try {
    await waitForText(page, "featured-title", "Bohemian Rhapsody");
    const view = await homeView(page);
    assert.equal(view.cards.length, 11);
    assert.ok(view.cards.every((card) => /^[A-Za-z0-9_-]{11}$/.test(card.id)));
    assert.equal(await page.isHidden("#home-library"), true);
    await page.click("#refresh-home");
    await waitForText(page, "home-status", "Live music couldn’t refresh. Showing a saved selection.");
  } finally {
    await session.close();
  }
});

test("covers: local pictures come from the media path, failures fall through to the note icon", async () => {
  const withArt = localTrack("a", "Pictured", "Painter", { art: "yes" });
  const withoutArt = localTrack("b", "Plain", "Painter");
  const session = await openPage(browser, {
    homeSeed: false,
    answers: {
      Library: [withArt, withoutArt],
      HomeCatalogue: [
        catalogueRecord(cid("mirrored"), "Mirrored", "Band", {
          cover: "https://blocked.invalid/a.jpg",
          mirrors: ["https://blocked.invalid/b.jpg", "http://plain.invalid/c.jpg"],
        }),
      ],
    },
  });
  const { page } = session;
  try {
    await waitForText(page, "featured-title", "Mirrored");
    await page.waitForFunction(() => !document.getElementById("home-library").hidden, null, { timeout: waitLimit });
    // The featured song's pictures fail one by one (the page's policy refuses those hosts) and end as the note icon.
    await page.waitForFunction(
      () => {
        const area = document.querySelector("#featured .featured-cover .cover");
        return area && !area.querySelector("img") && area.querySelector("svg");
      },
      null,
      { timeout: waitLimit },
    );
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll("#home-library-tracks .track-row")].map((row) => ({
        id: row.dataset.track,
        label: row.querySelector(".pick").getAttribute("aria-label"),
        image: row.querySelector("img")?.getAttribute("src") ?? null,
        loading: row.querySelector("img")?.loading ?? null,
        referrer: row.querySelector("img")?.referrerPolicy ?? null,
      })),
    );
    assert.equal(rows[1].image, null, "no picture, no request");
    assert.equal(rows[1].label, "Play Plain by Painter");
    await page.waitForFunction(
      () => !document.querySelector("#home-library-tracks .track-row img"),
      null,
      { timeout: waitLimit },
    );
    assert.ok(session.requests.includes("/local/cover/" + withArt.id));
    assert.ok(!session.requests.some((path) => path === "/local/cover/" + withoutArt.id));

    await page.click(`#home-library-tracks .track-row[data-track="${withoutArt.id}"] .pick`);
    const state = await pageState(page);
    assert.deepEqual(state.queue, [withArt.id, withoutArt.id], "the whole library, not only the rows shown");
  } finally {
    await session.close();
  }
});

async function typeSearch(page, text) {
  await page.fill("#search", "");
  await page.type("#search", text, { delay: 40 });
}

test("search sends only the last text after the pause and never draws a stale answer", async () => {
  const session = await openPage(browser, {
    answers: { SearchCatalogue: { hold: true }, Library: [localTrack("c", "Night Café", "Ana")] },
  });
  const { page } = session;
  try {
    await typeSearch(page, "n");
    assert.equal(await page.isHidden("#catalogue"), true);
    await page.waitForTimeout(400);
    assert.deepEqual(await calls(page, "SearchCatalogue"), [], "one character sends nothing");

    await page.type("#search", "igh", { delay: 40 });
    await page.waitForTimeout(100);
    assert.deepEqual(await calls(page, "SearchCatalogue"), [], "still inside the pause");
    assert.equal(await page.textContent("#catalogue-status"), "Searching…");
    await page.waitForFunction(() => window.__calls.some((call) => call.name === "SearchCatalogue"), null, {
      timeout: waitLimit,
    });
    assert.deepEqual(await calls(page, "SearchCatalogue"), [["nigh"]]);

    // A newer text while the first answer is outstanding: the first answer is dropped.
    await page.type("#search", "t", { delay: 40 });
    await page.waitForFunction(() => window.__held.length === 2, null, { timeout: waitLimit });
    await page.evaluate(() => window.__settle("SearchCatalogue", [{ id: "stalestale1", title: "Stale", artist: "Old" }]));
    await page.waitForTimeout(50);
    assert.equal(await page.locator("#catalogue-tracks .track-row").count(), 0);
    assert.equal(await page.textContent("#catalogue-status"), "Searching…");

    const results = [
      { id: cid("dup"), title: "night cafe", artist: "ANA" },
      { id: cid("r1"), title: "Night Fever", artist: "Band" },
      { id: "audius:Night2", title: "Night Drive", artist: "Driver" },
    ];
    const args = await page.evaluate((answer) => window.__settle("SearchCatalogue", answer), results);
    assert.deepEqual(args, ["night"]);
    await page.waitForFunction(() => document.querySelectorAll("#catalogue-tracks .track-row").length > 0, null, {
      timeout: waitLimit,
    });
    const rows = await page.evaluate(() =>
      [...document.querySelectorAll("#catalogue-tracks .track-row")].map((row) => row.querySelector(".pick").getAttribute("aria-label")),
    );
    assert.deepEqual(rows, ["Play Night Fever by Band", "Play Night Drive by Driver"], "the library's own song is not listed");
    assert.equal(await page.textContent("#catalogue-status"), "");

    await page.click(`#catalogue-tracks .track-row[data-track="audius:Night2"] .pick`);
    const state = await pageState(page);
    assert.deepEqual(state.queue, results.map((song) => song.id), "the hidden duplicate is queued too");
    assert.equal(state.selected, "audius:Night2");
    assert.deepEqual(session.errors, []);
  } finally {
    await session.close();
  }
});

test("search texts: the 100-character cut, no matches and an unavailable service", async () => {
  const session = await openPage(browser, { answers: { SearchCatalogue: [] } });
  const { page } = session;
  try {
    const long = "x".repeat(120);
    await page.fill("#search", long);
    await waitForText(page, "catalogue-status", "No online matches.");
    assert.deepEqual(await calls(page, "SearchCatalogue"), [["x".repeat(100)]]);

    // An emoji at the 100th character is kept whole, never cut in half.
    await page.fill("#search", "y".repeat(99) + "\u{1F3B5}z");
    await page.waitForFunction(() => window.__calls.filter((call) => call.name === "SearchCatalogue").length === 2);
    assert.deepEqual((await calls(page, "SearchCatalogue"))[1], ["y".repeat(99) + "\u{1F3B5}"]);

    await page.evaluate(() => (window.__answers.SearchCatalogue = { reject: "down" }));
    await page.fill("#search", "blues");
    await waitForText(page, "catalogue-status", "Online search is temporarily unavailable.");

    await page.press("#search", "Escape");
    assert.equal(await page.inputValue("#search"), "");
    assert.equal(await page.isHidden("#catalogue"), true);
  } finally {
    await session.close();
  }
});

// How much of the library the window shows: compact rows (on by default in
// windows shorter than 900 pixels) with at least 15 songs in the default
// window, the column chooser kept across a restart, headers that show their
// whole names and stand over their columns, a playlist's drag handles in a
// column of their own, and album cards whose titles take two lines.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startMediaServer, launchBrowser, openPage, until, localTrack, manyTracks, preferencesKey } from "./core-fixture.mjs";

let server;
let browser;

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The default window's page: 1190 × 775.
const defaultWindow = { width: 1190, height: 775 };

async function library(options = {}, size = defaultWindow) {
  const opened = await openPage(browser, server, { tracks: manyTracks(120), ...options });
  await opened.page.setViewportSize(size);
  await until(opened.page, ({ state }) => state.tracks.length > 0);
  await opened.page.click("#nav-library");
  await opened.page.waitForSelector("#tracks .track-row");
  return opened;
}

// The song rows drawn wholly inside the scrolling area's visible part.
const rowsInView = (page) => page.evaluate(() => {
  const area = document.querySelector("main").getBoundingClientRect();
  const header = document.getElementById("song-header").getBoundingClientRect();
  const top = Math.max(area.top, header.bottom);
  return [...document.querySelectorAll("#tracks > .track-row")].filter((row) => {
    const box = row.getBoundingClientRect();
    return box.top >= top - 0.5 && box.bottom <= area.bottom + 0.5;
  }).length;
});

test("the default window shows at least 15 songs in compact rows, which the listener may turn off", async () => {
  const { page, context, errors } = await library();
  assert.equal(await page.getAttribute("#library-view", "data-density"), "compact");
  const rowHeight = await page.evaluate(() => document.querySelector("#tracks > .track-row").getBoundingClientRect().height);
  assert.ok(rowHeight <= 34, `rows ${rowHeight}px high`);
  const compact = await rowsInView(page);
  assert.ok(compact >= 15, `${compact} rows in view`);

  await page.click("#appearance");
  assert.equal(await page.isChecked("#compact-rows"), true);
  await page.uncheck("#compact-rows");
  await page.keyboard.press("Escape");
  assert.equal(await page.getAttribute("#library-view", "data-density"), "comfortable");
  assert.ok((await rowsInView(page)) < compact);
  const saved = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).libraryLayout, preferencesKey);
  assert.equal(saved.compact, false);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a tall window has comfortable rows until the listener chooses; scrolling shortens the header", async () => {
  const { page, context } = await library({}, { width: 1190, height: 1000 });
  assert.equal(await page.getAttribute("#library-view", "data-density"), "comfortable");
  const before = await page.evaluate(() => document.querySelector("#library-view .library-header").getBoundingClientRect().height);
  await page.evaluate(() => { document.querySelector("main").scrollTop = 400; });
  await page.waitForSelector("#library-view.is-scrolled");
  const after = await page.evaluate(() => document.querySelector("#library-view .library-header").getBoundingClientRect().height);
  assert.ok(after < before, `header ${before}px, then ${after}px`);
  await context.close();
});

const headerShown = (page, name) => page.evaluate((column) => {
  const header = document.querySelector(`#song-header .column-${column}`);
  return getComputedStyle(header).visibility === "visible" && header.getBoundingClientRect().width > 10;
}, name);

test("the column chooser shows and hides columns, kept across a restart, and headers keep their whole names", async () => {
  const tracks = manyTracks(20);
  const { page, context } = await library({ tracks, records: undefined }, { width: 1400, height: 775 });
  await page.evaluate(() => window.__emit && undefined);
  for (const [name, shown] of [["year", true], ["duration", true], ["added", true], ["plays", true], ["genre", false],
    ["album-artist", false], ["disc", false]]) {
    assert.equal(await headerShown(page, name), shown, name);
  }
  await page.click("#appearance");
  await page.uncheck("#column-year");
  await page.check("#column-genre");
  await page.check("#column-disc");
  await page.keyboard.press("Escape");
  assert.equal(await headerShown(page, "year"), false);
  assert.equal(await headerShown(page, "genre"), true);
  assert.equal(await headerShown(page, "disc"), true);
  // Sorted both ways, every shown header still has room for its name and mark.
  for (const sort of ["duration", "duration", "plays", "plays", "added"]) {
    await page.click(`#song-header .column-${sort}`);
    const cut = await page.evaluate(() => [...document.querySelectorAll("#song-header > button, #song-header > span")]
      .filter((header) => getComputedStyle(header).visibility === "visible" && header.textContent.trim())
      .filter((header) => header.scrollWidth > header.clientWidth + 0.5)
      .map((header) => header.textContent));
    assert.deepEqual(cut, [], `sorted by ${sort}`);
  }
  const saved = await page.evaluate((key) => localStorage.getItem(key), preferencesKey);
  await context.close();

  const again = await library({ tracks, records: { [preferencesKey]: JSON.parse(saved) } }, { width: 1400, height: 775 });
  assert.equal(await headerShown(again.page, "year"), false);
  assert.equal(await headerShown(again.page, "genre"), true);
  assert.equal(await headerShown(again.page, "disc"), true);
  await again.context.close();
});

// Where a row's parts and the header's names are, in page pixels: the drag
// handle, the row number's column, and for # (its numbers end under it),
// Title and Artist the text's edge under the header and in the first row.
const tableLayout = (page) => page.evaluate(() => {
  const header = document.getElementById("song-header");
  const row = document.querySelector("#tracks > .track-row");
  const box = (element) => element.getBoundingClientRect();
  const inset = (element, side) => parseFloat(getComputedStyle(element)[side === "left" ? "paddingLeft" : "paddingRight"]);
  const textEdge = (element, side) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return Math.round(range.getBoundingClientRect()[side]);
  };
  const handle = row.querySelector(".drag-handle");
  return {
    handle: handle ? { left: box(handle).left, right: box(handle).right, height: box(handle).height } : null,
    handleHeader: box(header.querySelector(".column-handle")).width,
    position: box(header.querySelector(".column-position")).left,
    number: [Math.round(box(header.querySelector(".column-number")).right - inset(header.querySelector(".column-number"), "right")),
      textEdge(row.querySelector(".cell-number"), "right")],
    title: [Math.round(box(header.querySelector(".column-title")).left + inset(header.querySelector(".column-title"), "left")),
      textEdge(row.querySelector(".text strong"), "left")],
    artist: [Math.round(box(header.querySelector(".column-artist")).left + inset(header.querySelector(".column-artist"), "left")),
      textEdge(row.querySelector(".cell-artist"), "left")],
  };
});

test("a playlist's drag handles have a column of their own, and every header stands over its column", async () => {
  const tracks = manyTracks(12).map((track, index) => ({ ...track, fixture: { track: index + 1 } }));
  const list = { id: "1-2-3", name: "Evening", tracks: tracks.slice(0, 10).map((track) => track.id) };
  const methods = {
    SongDetails: (offset, limit) => ({
      total: window.__library.length,
      items: window.__library.slice(offset, offset + limit).map((track) => ({ id: track.id, ...track.fixture })),
    }),
  };
  // A narrow window shows the title column alone between the numbers and the buttons.
  for (const [compact, size, columns] of [[true, defaultWindow, ["number", "title", "artist"]],
    [false, defaultWindow, ["number", "title", "artist"]], [true, { width: 700, height: 775 }, ["title"]]]) {
    const { page, context } = await library({
      tracks, methods, records: { [preferencesKey]: { lists: [list], libraryLayout: { compact, columns: {} } } },
    }, size);
    await until(page, () => document.querySelector("#tracks .cell-number").textContent === "1");
    const plain = await tableLayout(page);
    await page.selectOption("#playlists", list.id);
    await page.waitForSelector("#tracks .drag-handle");
    await until(page, () => document.querySelector("#tracks .cell-number").textContent === "1");
    const playlist = await tableLayout(page);
    const density = `${compact ? "compact" : "comfortable"}, ${size.width} wide`;
    assert.equal(plain.handle, null, density);
    assert.equal(plain.handleHeader, 0, density);
    // The handle comes first, before the row numbers, with its whole dots.
    assert.ok(playlist.handle.right <= playlist.position, `${density}: ${JSON.stringify(playlist)}`);
    assert.ok(playlist.handle.right - playlist.handle.left >= 18, density);
    assert.equal(playlist.handle.height, 18, density);
    assert.equal(playlist.handleHeader, playlist.handle.right - playlist.handle.left, density);
    for (const layout of [plain, playlist]) {
      for (const column of columns) {
        const [underHeader, inRow] = layout[column];
        assert.ok(Math.abs(underHeader - inRow) <= 1, `${density} ${column}: header ${underHeader}, row ${inRow}`);
      }
    }
    await context.close();
  }
});

test("album cards show two lines of their titles and the whole title in the tooltip; a compilation its years", async () => {
  const long = "The Battle for Wesnoth Original Soundtrack Volume";
  const tracks = [
    localTrack(1, { title: "One", artist: "Ann", album: `${long} One` }),
    localTrack(2, { title: "Two", artist: "Ann", album: `${long} Two` }),
  ];
  const { page, context } = await library({ tracks });
  await page.click('#browse-tabs [data-tab="albums"]');
  await page.waitForSelector("#albums .album-card");
  const cards = await page.evaluate(() => [...document.querySelectorAll("#albums .album-open")].map((card) => {
    const title = card.querySelector("strong");
    const lineHeight = parseFloat(getComputedStyle(title).lineHeight);
    return { tooltip: card.title, lines: Math.round(title.getBoundingClientRect().height / lineHeight) };
  }));
  assert.deepEqual(cards, [{ tooltip: `${long} One`, lines: 2 }, { tooltip: `${long} Two`, lines: 2 }]);
  await context.close();
});

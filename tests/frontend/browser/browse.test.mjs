// Browsing the library: the sortable Songs table, the Albums grid and the
// Artists list with their pages, the song details read from the host, the
// selection, Orvina's own menu (mouse and keys) and "Show details".
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, text, localTrack, manyTracks, preferencesKey,
} from "./core-fixture.mjs";

let server;
let browser;

before(async () => {
  server = await startMediaServer();
  // Two minutes long, so that no song ends during a slow test and moves on.
  for (const track of tracks) server.media.set(track.id, 120);
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// The fake host answers SongDetails from the `fixture` field of each
// library record, a page at a time, and SongFile with a fixed file.
const methods = {
  SongDetails: (offset, limit) => ({
    total: window.__library.length,
    items: window.__library.slice(offset, offset + limit).filter((track) => track.fixture).map((track) => ({ id: track.id, ...track.fixture })),
  }),
  SongFile: (id) => (window.__fileFails ? Promise.reject(new Error("gone")) : {
    path: `/music/${id.slice(0, 4)}.flac`,
    // Only the first song was imported since Orvina keeps where from.
    sourcePath: id === window.__library[0].id ? "/media/usb/Odessey/02 beta.flac" : "",
    format: "FLAC, 44.1 kHz, stereo",
    size: 23_456_789,
    tags: { title: "Tagged Title", artist: "Tagged Artist", track: "3/12", genre: "Jazz" },
  }),
};

const tracks = [
  localTrack(1, { title: "beta", artist: "The Zombies", album: "Odessey", fixture: { track: 2, disc: 1, year: 1968, duration: 200, added: 3000, plays: 4 } }),
  localTrack(2, { title: "Alpha", artist: "Abba", album: "Gold", fixture: { track: 1, year: 1992, duration: 100, added: 1000, plays: 0 } }),
  localTrack(3, { title: "The Gamma", artist: "Abba", album: "Gold", fixture: { track: 2, disc: 2, year: 1992, added: 2000 } }),
  localTrack(4, { title: "delta", artist: "The Zombies", album: "Odessey", fixture: { track: 1, disc: 1, year: 1968, duration: 150 } }),
  localTrack(5, { title: "ALPHA", artist: "abba", album: "Gold", fixture: { track: 1, disc: 2, year: 1992, duration: 300, added: 4000, plays: 9 } }),
  localTrack(6, { title: "Epsilon", artist: "Zed" }),
];

async function library(options = {}) {
  const opened = await openPage(browser, server, { tracks, methods, ...options });
  await until(opened.page, ({ state }) => state.tracks.length > 0);
  await opened.page.click("#nav-library");
  await until(opened.page, () => document.querySelector("#tracks .cell-year")?.textContent !== "");
  return opened;
}

const rowTitles = (page) => page.locator("#tracks .track-row .pick strong").allTextContents();
// Waits until the preferences record holds these browsing choices (they are
// saved a moment after a change).
const savedBrowse = (page, expected) => until(page, (_, [key, want]) =>
  JSON.stringify(JSON.parse(localStorage.getItem(key) || "{}").browse) === want, [preferencesKey, JSON.stringify(expected)]);

test("a header sorts by its column, again reverses, a third time goes back; playback and the queue stay", async () => {
  const { page, context } = await library({ records: { [preferencesKey]: { autoplay: false } } });
  await page.locator("#tracks .track-row .pick").nth(3).click();
  // Paused, so that a slow run cannot reach the song's end and move on.
  await inPage(page, ({ playback }) => playback.pausePlayback());
  const before = await inPage(page, ({ state }) => ({ selected: state.selected.id, queue: state.queue }));
  const cases = [
    ["title", "ascending", ["Alpha", "ALPHA", "beta", "delta", "Epsilon", "The Gamma"]],
    ["title", "descending", ["The Gamma", "Epsilon", "delta", "beta", "Alpha", "ALPHA"]],
    ["title", "none", ["beta", "Alpha", "The Gamma", "delta", "ALPHA", "Epsilon"]],
    ["artist", "ascending", ["Alpha", "The Gamma", "ALPHA", "Epsilon", "beta", "delta"]],
    ["year", "ascending", ["beta", "delta", "Alpha", "The Gamma", "ALPHA", "Epsilon"]],
    ["duration", "ascending", ["Alpha", "delta", "beta", "ALPHA", "The Gamma", "Epsilon"]],
    ["duration", "descending", ["ALPHA", "beta", "delta", "Alpha", "The Gamma", "Epsilon"]],
    ["added", "ascending", ["Alpha", "The Gamma", "beta", "ALPHA", "delta", "Epsilon"]],
    ["plays", "ascending", ["Alpha", "The Gamma", "delta", "beta", "ALPHA", "Epsilon"]],
    ["plays", "descending", ["ALPHA", "beta", "Alpha", "The Gamma", "delta", "Epsilon"]],
    ["number", "ascending", ["Alpha", "ALPHA", "The Gamma", "delta", "beta", "Epsilon"]],
  ];
  for (const [column, direction, expected] of cases) {
    await page.click(`#song-header [data-sort="${column}"]`);
    assert.equal(await page.getAttribute(`#song-header [data-sort="${column}"]`, "aria-sort"), direction, column);
    assert.deepEqual(await rowTitles(page), expected, `${column} ${direction}`);
  }
  const after = await inPage(page, ({ state }) => ({ selected: state.selected.id, queue: state.queue }));
  assert.deepEqual(after, before);
  assert.equal(await page.locator("#tracks .track-row.is-current strong").textContent(), "delta");
  await savedBrowse(page, { view: "library", tab: "songs", album: null, artist: null, sort: { key: "number", reverse: false } });

  // The sort comes back after a restart, and applies to search results.
  await page.reload();
  await until(page, ({ state }) => state.tracks.length > 0);
  await page.fill("#search", "alpha");
  assert.deepEqual(await rowTitles(page), ["Alpha", "ALPHA"]);
  await context.close();
});

test("albums list with album artist and year; an album lists and plays in disc and track order", async () => {
  const { page, context } = await library({ records: { [preferencesKey]: { autoplay: false } } });
  await page.click('#browse-tabs [data-tab="albums"]');
  const cards = await page.locator("#albums .album-card .text").evaluateAll((nodes) => nodes.map((node) => node.innerText.replace(/\n+/g, " / ")));
  assert.deepEqual(cards, ["Gold / Abba · 1992", "Odessey / The Zombies · 1968"]);
  assert.equal(await text(page, "track-count"), "2 albums");
  assert.equal(await page.isHidden("#tracks"), true);

  // The arrows move between cards; Enter opens one.
  await page.locator("#albums .album-open").first().focus();
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Open Odessey by The Zombies");
  await page.keyboard.press("ArrowLeft");
  await page.keyboard.press("Enter");
  assert.equal(await text(page, "browse-page-title"), "Gold");
  assert.equal(await text(page, "browse-page-info"), "Abba · 1992 · 3 songs");
  assert.deepEqual(await rowTitles(page), ["Alpha", "ALPHA", "The Gamma"]);
  // Two discs: a heading before each disc's songs, which keep their own numbers.
  const drawn = () => page.locator("#tracks > *").evaluateAll((rows) =>
    rows.map((row) => (row.classList.contains("disc-heading") ? row.textContent : row.querySelector(".pick strong").textContent)));
  assert.deepEqual(await drawn(), ["Disc 1", "Alpha", "Disc 2", "ALPHA", "The Gamma"]);
  assert.deepEqual(await page.locator("#tracks .track-row .cell-number").allTextContents(), ["1", "1", "2"]);
  const heights = await page.locator("#tracks > *").evaluateAll((rows) => rows.map((row) => Math.round(row.getBoundingClientRect().height)));
  assert.equal(new Set(heights).size, 1, `rows and headings of one height: ${heights}`);
  // The keys and the row counts pass over the headings.
  await page.locator("#tracks .track-row .pick").first().focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await page.evaluate(() => document.activeElement.closest(".track-row").querySelector("strong").textContent), "ALPHA");
  assert.equal(await page.evaluate(() => document.activeElement.closest(".track-row").getAttribute("aria-posinset")), "2");
  // Sorting belongs to the Songs table; an album keeps its order.
  await page.evaluate(() => document.querySelector('#song-header [data-sort="title"]').click());
  assert.deepEqual(await rowTitles(page), ["Alpha", "ALPHA", "The Gamma"]);
  await page.click("#browse-play");
  const played = await inPage(page, ({ state }) => ({ queue: state.queue, selected: state.selected.title }));
  assert.deepEqual(played, { queue: [tracks[1].id, tracks[4].id, tracks[2].id], selected: "Alpha" });
  await savedBrowse(page, { view: "library", tab: "albums", album: "abba\u0000gold", artist: null, sort: null });

  // The open album comes back after a restart, in the library view.
  await page.reload();
  await until(page, () => document.getElementById("browse-page-title").textContent === "Gold");
  assert.equal(await page.isVisible("#library-view"), true);
  assert.equal(await page.isHidden("#home-view"), true);
  // Back leads to the grid.
  await page.click("#browse-back");
  assert.equal(await page.isHidden("#browse-page"), true);
  assert.equal(await page.locator("#albums .album-card").count(), 2);
  // An album of one disc has no headings.
  await page.locator("#albums .album-open").nth(1).click();
  assert.equal(await text(page, "browse-page-title"), "Odessey");
  assert.deepEqual(await drawn(), ["delta", "beta"]);
  await context.close();
});

test("artists list by name; an artist shows its albums and songs; the filter narrows all three views", async () => {
  const { page, context } = await library();
  await page.click('#browse-tabs [data-tab="artists"]');
  assert.deepEqual(await page.locator("#artists .artist-row strong").allTextContents(), ["Abba", "Zed", "The Zombies"]);
  assert.deepEqual(await page.locator("#artists .artist-row small").allTextContents(), ["3 songs", "1 song", "2 songs"]);
  await page.locator("#artists .artist-open").first().focus();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  assert.equal(await text(page, "browse-page-title"), "The Zombies");
  assert.equal(await text(page, "browse-page-info"), "1 album · 2 songs");
  assert.deepEqual(await page.locator("#artist-albums .album-card strong").allTextContents(), ["Odessey"]);
  assert.deepEqual(await rowTitles(page), ["delta", "beta"]);

  await page.fill("#search", "gold");
  assert.deepEqual(await page.locator("#artists .artist-row strong").allTextContents(), ["Abba"]);
  assert.equal(await text(page, "track-count"), "1 artist in your library");
  await page.click('#browse-tabs [data-tab="albums"]');
  assert.deepEqual(await page.locator("#albums .album-card strong").allTextContents(), ["Gold"]);
  await page.click('#browse-tabs [data-tab="songs"]');
  assert.deepEqual(await rowTitles(page), ["Alpha", "The Gamma", "ALPHA"]);
  await context.close();
});

test("details come in pages and by change; a new details cell shows and a notice reaches the status line", async () => {
  const { page, context } = await library();
  const cell = (index, name) => page.locator("#tracks .track-row").nth(index).locator(`.cell-${name}`).textContent();
  assert.equal(await cell(0, "duration"), "3:20");
  assert.equal(await cell(0, "number"), "2");
  assert.equal(await cell(5, "year"), "");
  // A focused row keeps its focus while details change under it.
  await page.locator("#tracks .track-row .pick").nth(5).focus();
  await page.evaluate((id) => window.__emit("orvina:details", { changed: [{ id, year: 2020, plays: 2 }] }), tracks[5].id);
  await until(page, () => document.querySelectorAll("#tracks .cell-year")[5].textContent === "2020");
  assert.equal(await cell(5, "plays"), "2");
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Play Epsilon");
  await page.evaluate((id) => window.__emit("orvina:details", { removed: [id] }), tracks[5].id);
  await until(page, () => document.querySelectorAll("#tracks .cell-year")[5].textContent === "");
  await page.evaluate(() => window.__emit("orvina:details", { notice: "Song details were rebuilt." }));
  assert.equal(await text(page, "status"), "Song details were rebuilt.");
  // The background reading of older songs shows its progress until it ends.
  await page.evaluate(() => window.__emit("orvina:details", { fill: { done: 1200, total: 5000 } }));
  assert.equal(await text(page, "details-progress"), "Reading song details: 1,200 of 5,000");
  await page.evaluate(() => window.__emit("orvina:details", { fill: { done: 5000, total: 5000 } }));
  assert.equal(await page.isHidden("#details-progress"), true);
  await context.close();
});

test("click plays, Ctrl+click and Shift+click select, Ctrl+A selects all; the menu acts on the selection", async () => {
  const list = { id: "p-p-p", name: "Mix", tracks: [tracks[0].id] };
  const { page, context } = await library({ records: { [preferencesKey]: { autoplay: false, lists: [list] } } });
  const picks = page.locator("#tracks .track-row .pick");
  const selected = () => page.locator("#tracks .track-row.is-selected strong").allTextContents();
  const cases = [
    [0, [], []],
    [2, ["Control"], ["beta", "The Gamma"]],
    [3, ["Control"], ["beta", "The Gamma", "delta"]],
    [2, ["Control"], ["beta", "delta"]],
    [4, ["Shift"], ["The Gamma", "delta", "ALPHA"]],
    [1, [], []],
    [3, ["Shift"], ["Alpha", "The Gamma", "delta"]],
  ];
  for (const [index, modifiers, expected] of cases) {
    await picks.nth(index).click({ modifiers });
    assert.deepEqual(await selected(), expected, `${modifiers.join("+")} click on row ${index}`);
  }
  // Only the plain clicks played.
  assert.equal(await inPage(page, ({ state }) => state.selected.title), "Alpha");

  // The menu on a selected row acts on all of them, in table order.
  await page.locator("#tracks .track-row").nth(2).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Add to playlist" }).click();
  await page.getByRole("menuitem", { name: "Mix" }).click();
  assert.deepEqual(await inPage(page, ({ state }) => state.lists[0].tracks), [tracks[0].id, tracks[1].id, tracks[2].id, tracks[3].id]);
  assert.equal(await text(page, "status"), "Added to Mix.");

  await picks.nth(0).focus();
  await page.keyboard.press("Control+a");
  assert.equal((await selected()).length, 6);
  await page.locator("#tracks .track-row").nth(5).locator("button.more").click();
  await page.getByRole("menuitem", { name: "Add to queue" }).click();
  // Alpha is playing; the queue gains the five others once each, at its end.
  const queue = await inPage(page, ({ state }) => state.queue);
  assert.equal(queue.length, 6);
  assert.equal(new Set(queue).size, 6);
  assert.equal(await text(page, "status"), "Added 6 songs to the queue.");
  await context.close();
});

test("right click opens Orvina's menu and never the web view's; text fields keep theirs", async () => {
  const { page, context } = await library();
  const prevented = (selector) => page.evaluate((target) => {
    const node = document.querySelector(target);
    const box = node.getBoundingClientRect();
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: box.left + 5, clientY: box.top + 5, button: 2 });
    node.dispatchEvent(event);
    return event.defaultPrevented;
  }, selector);
  const cases = [
    ["#tracks .track-row .pick", true, true],
    ["#library-title", true, false],
    ["#play", true, false],
    ["#volume", true, false],
    ["#search", false, false],
  ];
  for (const [selector, expectPrevented, expectMenu] of cases) {
    assert.equal(await prevented(selector), expectPrevented, selector);
    assert.equal(await page.isVisible("#context-menu"), expectMenu, selector);
    await page.keyboard.press("Escape");
  }
  await page.locator("#tracks .track-row").first().click({ button: "right" });
  assert.deepEqual(await page.locator("#context-menu [role=menuitem]").allTextContents(), [
    "Play", "Play next", "Add to queue", "Add to playlist", "Go to album", "Go to artist", "Show details",
    "Edit details…", "Re-read tags", "Remove from library",
  ]);
  // A click elsewhere closes it.
  await page.mouse.click(5, 300);
  assert.equal(await page.isHidden("#context-menu"), true);

  // An album card's menu leads to its artist.
  await page.click('#browse-tabs [data-tab="albums"]');
  await page.locator("#albums .album-card").nth(1).click({ button: "right" });
  assert.deepEqual(await page.locator("#context-menu [role=menuitem]").allTextContents(), [
    "Play", "Play next", "Add to queue", "Add to playlist", "Go to artist", "Edit details…", "Re-read tags",
    "Remove from library",
  ]);
  await page.getByRole("menuitem", { name: "Go to artist" }).click();
  assert.equal(await text(page, "browse-page-title"), "The Zombies");
  await context.close();
});

test("the keys open, walk and leave the menu, and Go to album opens the song's album", async () => {
  const { page, context } = await library({ records: { [preferencesKey]: { autoplay: false, lists: [{ id: "l-l-l", name: "Later", tracks: [] }] } } });
  const focusedText = () => page.evaluate(() => document.activeElement.textContent);
  const pick = page.locator("#tracks .track-row .pick").nth(1);
  await pick.focus();
  await page.keyboard.press("Shift+F10");
  assert.equal(await page.isVisible("#context-menu"), true);
  assert.equal(await focusedText(), "Play");
  await page.keyboard.press("ArrowUp");
  assert.equal(await focusedText(), "Remove from library");
  await page.keyboard.press("Home");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focusedText(), "Add to playlist");
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.isVisible("#context-submenu"), true);
  assert.equal(await focusedText(), "New playlist…");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focusedText(), "Later");
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#context-submenu"), true);
  assert.equal(await focusedText(), "Add to playlist");
  await page.keyboard.press("Escape");
  assert.equal(await page.isHidden("#context-menu"), true);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), "Play Alpha");

  // The Menu key works too; Enter runs the entry.
  await page.keyboard.press("ContextMenu");
  assert.equal(await focusedText(), "Play");
  await page.keyboard.press("End");
  for (let step = 0; step < 5; step += 1) await page.keyboard.press("ArrowUp");
  assert.equal(await focusedText(), "Go to album");
  await page.keyboard.press("Enter");
  assert.equal(await text(page, "browse-page-title"), "Gold");
  assert.deepEqual(await rowTitles(page), ["Alpha", "ALPHA", "The Gamma"]);

  // Play next puts the song right after the one playing.
  await page.locator("#tracks .track-row .pick").first().click();
  await page.locator("#tracks .track-row .pick").nth(2).focus();
  await page.keyboard.press("Shift+F10");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  const queue = await inPage(page, ({ state }) => state.queue);
  assert.deepEqual(queue, [tracks[1].id, tracks[2].id, tracks[4].id]);
  await context.close();
});

test("Show details lists the file, where it was imported from, its format, size and tags, and says when the file cannot be read", async () => {
  const { page, context } = await library();
  await page.locator("#tracks .track-row").first().locator("button.more").click();
  await page.getByRole("menuitem", { name: "Show details" }).click();
  await until(page, () => document.getElementById("song-details-list").textContent.includes("FLAC"));
  const rows = await page.locator("#song-details-list").evaluate((list) =>
    [...list.querySelectorAll("dt")].map((term) => `${term.textContent}: ${term.nextElementSibling.textContent}`));
  assert.deepEqual(rows, [
    `File: /music/${tracks[0].id.slice(0, 4)}.flac`,
    "Imported from: /media/usb/Odessey/02 beta.flac",
    "Format: FLAC, 44.1 kHz, stereo",
    "Size: 23 MB",
    "Title: Tagged Title",
    "Artist: Tagged Artist",
    "Track: 3/12",
    "Genre: Jazz",
    "Length: 3:20",
    rows[9],
    "Plays: 4",
  ]);
  assert.match(rows[9], /^Added: /);
  await page.click("#song-details button.quiet");

  // A song imported before the source was kept shows its file and no source.
  await page.locator("#tracks .track-row").nth(1).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Show details" }).click();
  await until(page, () => document.getElementById("song-details-list").textContent.includes("FLAC"));
  const terms = await page.locator("#song-details-list dt").allTextContents();
  assert.deepEqual(terms.slice(0, 3), ["File", "Format", "Size"]);
  await page.click("#song-details button.quiet");

  await page.evaluate(() => (window.__fileFails = true));
  await page.locator("#tracks .track-row").nth(1).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Show details" }).click();
  await until(page, () => document.getElementById("song-details-status").textContent !== "");
  assert.equal(await text(page, "song-details-status"), "Orvina could not read this song’s file.");
  assert.equal(await page.locator("#song-details-list dd").first().textContent(), "Alpha");
  await context.close();
});

test("Remove from library on several songs removes each after one confirmation", async () => {
  const { page, context } = await library();
  await page.locator("#tracks .track-row .pick").nth(0).click({ modifiers: ["Control"] });
  await page.locator("#tracks .track-row .pick").nth(5).click({ modifiers: ["Control"] });
  await page.locator("#tracks .track-row").nth(5).click({ button: "right" });
  await page.getByRole("menuitem", { name: "Remove from library" }).click();
  assert.equal(await text(page, "remove-track"), "Remove 2 songs");
  await page.click("#remove-track");
  await until(page, () => !document.getElementById("remove-confirm").open);
  assert.deepEqual(await rowTitles(page), ["Alpha", "The Gamma", "delta", "ALPHA"]);
  const removed = await page.evaluate(() => window.__calls.filter((call) => call.name === "Remove").map((call) => call.args[0]));
  assert.deepEqual(removed, [tracks[0].id, tracks[5].id]);
  await context.close();
});

test("at 20,000 songs each view keeps a bounded document: sorted songs, the album grid, the artist list", async () => {
  const many = manyTracks(20000).map((track, index) => ({
    ...track,
    artist: `Artist ${index % 1000}`,
    album: `Album ${index % 2000}`,
    fixture: { track: (index % 12) + 1, year: 1960 + (index % 60), duration: 120 + (index % 300), added: index, plays: index % 7 },
  }));
  const { page, context, errors } = await library({ tracks: many });
  // Rows of the list or grid in the document, and all elements of the three.
  const drawn = () => page.evaluate(() => ({
    rows: Math.max(...["tracks", "albums", "artists"].map((id) => document.getElementById(id).childElementCount)),
    elements: document.querySelectorAll("#tracks *, #albums *, #artists *").length,
  }));
  const scrollThrough = async () => {
    const most = await drawn();
    for (let step = 1; step <= 10; step += 1) {
      await page.evaluate((share) => {
        const main = document.querySelector("main");
        main.scrollTop = (main.scrollHeight - main.clientHeight) * share;
      }, step / 10);
      await page.waitForTimeout(30);
      const now = await drawn();
      most.rows = Math.max(most.rows, now.rows);
      most.elements = Math.max(most.elements, now.elements);
    }
    return most;
  };
  const cases = [
    ['#song-header [data-sort="duration"]', "#tracks .track-row", "20000 songs"],
    ['#browse-tabs [data-tab="albums"]', "#albums .album-card", "2000 albums"],
    ['#browse-tabs [data-tab="artists"]', "#artists .artist-row", "1000 artists"],
  ];
  for (const [control, item, count] of cases) {
    await page.evaluate(() => (document.querySelector("main").scrollTop = 0));
    await page.click(control);
    assert.equal(await text(page, "track-count"), count);
    const most = await scrollThrough();
    assert.ok(most.rows <= 80, `${item}: at most 80 rows drawn, saw ${most.rows}`);
    assert.ok(most.elements <= 2500, `${item}: at most 2500 elements drawn, saw ${most.elements}`);
    assert.equal(await page.locator(item).last().isVisible(), true, item);
  }
  assert.equal(await page.locator("#artists .artist-row strong").last().textContent(), "Artist 999");
  assert.deepEqual(errors, []);
  await context.close();
});

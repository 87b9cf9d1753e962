// The library view: filter and search, playlists and the picker, "Add
// music" notices, and the removal of songs.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, text, localTrack, manyTracks, onlineRecord, preferencesKey,
} from "./core-fixture.mjs";

let server;
let browser;
const tracks = [
  localTrack(1, { title: "Morning Light", artist: "Ann Lee", album: "Dawn" }),
  localTrack(2, { title: "Night Drive", artist: "Ben Ode" }),
  localTrack(3, { title: "Café Noir", artist: "Chloé", album: "Night Sessions" }),
];
const online = onlineRecord("abcdefghijk", { title: "Stream Song" });
const road = { id: "a-b-c", name: "Road trip", tracks: [tracks[1].id, online.id] };

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function library(options = {}) {
  const opened = await openPage(browser, server, { tracks, ...options });
  await until(opened.page, ({ state }) => state.tracks.length > 0 || window.__libraryEmpty === true);
  await opened.page.click("#nav-library");
  return opened;
}

const rowTitles = (page) => page.locator("#tracks .track-row .pick strong").allTextContents();

test("the library view lists every song with its count and an empty library shows its invitation", async () => {
  const { page, context } = await library();
  assert.deepEqual(await rowTitles(page), ["Morning Light", "Night Drive", "Café Noir"]);
  assert.equal(await text(page, "track-count"), "3 songs");
  assert.equal(await text(page, "library-title"), "Your library");
  assert.equal(await page.isDisabled("#play-list"), false);
  assert.equal(await page.isHidden("#empty"), true);
  assert.equal(await page.locator("#tracks .track-row").first().locator(".pick").getAttribute("aria-label"), "Play Morning Light");
  assert.equal(await page.locator("#tracks .track-row").first().locator("small").textContent(), "Ann Lee · Dawn");
  await context.close();

  const empty = await openPage(browser, server, { tracks: [] });
  await until(empty.page, () => window.__calls.some((call) => call.name === "Library"));
  await empty.page.click("#nav-library");
  assert.equal(await text(empty.page, "empty-title"), "No songs yet");
  assert.equal(await text(empty.page, "empty-message"), "Add audio files from this computer to listen offline.");
  assert.equal(await empty.page.isDisabled("#play-list"), true);
  assert.equal(await text(empty.page, "track-count"), "0 songs");
  await empty.context.close();
});

test("the search box searches the whole library, even with a playlist chosen", async () => {
  const { page, context } = await library({ records: { [preferencesKey]: { lists: [road], catalogue: [online] } } });
  await page.selectOption("#playlists", road.id);
  assert.deepEqual(await rowTitles(page), ["Night Drive", "Stream Song"]);
  assert.equal(await page.isVisible("#collection-filter"), true);

  await page.fill("#search", "mornign");
  assert.deepEqual(await rowTitles(page), ["Morning Light"]);
  assert.equal(await text(page, "library-title"), "Search results");
  assert.equal(await text(page, "track-count"), "1 song in your library");
  assert.equal(await page.isHidden("#library-view .library-actions"), true);
  assert.equal(await page.isHidden("#library-view .listing-tools"), true);
  assert.equal(await page.getAttribute("#nav-search", "aria-pressed"), "true");
  assert.equal(await page.getAttribute("#nav-library", "aria-pressed"), "false");

  await page.fill("#search", "night cafe");
  assert.deepEqual(await rowTitles(page), ["Café Noir"]);
  await page.fill("#search", "zzzz");
  assert.equal(await text(page, "empty-title"), "No matches");
  assert.equal(await text(page, "empty-message"), "Try a song title, artist or album.");

  // Navigating empties the box and goes back to the playlist.
  await page.click("#nav-library");
  assert.equal(await page.inputValue("#search"), "");
  assert.equal(await text(page, "library-title"), "Road trip");
  await context.close();
});

test("the home view comes back when a search from it is emptied", async () => {
  const { page, context } = await openPage(browser, server, { tracks });
  await until(page, ({ state }) => state.tracks.length > 0);
  await page.fill("#search", "ann");
  assert.equal(await page.isHidden("#home-view"), true);
  assert.equal(await page.isVisible("#library-view"), true);
  await page.fill("#search", "");
  assert.equal(await page.isVisible("#home-view"), true);
  assert.equal(await page.isHidden("#library-view"), true);
  assert.equal(await page.getAttribute("#nav-home", "aria-pressed"), "true");
  await context.close();
});

test("a playlist filter that matches nothing shows No matches; an empty playlist invites adding songs", async () => {
  const empty = { id: "e-e-e", name: "Empty", tracks: [] };
  const { page, context } = await library({ records: { [preferencesKey]: { lists: [road, empty], catalogue: [online] } } });
  await page.selectOption("#playlists", road.id);
  await page.fill("#playlist-filter", "qqqq");
  assert.equal(await text(page, "empty-title"), "No matches");
  assert.equal(await text(page, "empty-message"), "Try a song title, artist or album.");
  await page.selectOption("#playlists", empty.id);
  assert.equal(await page.inputValue("#playlist-filter"), "");
  assert.equal(await text(page, "empty-title"), "This playlist is empty");
  assert.equal(await text(page, "empty-message"), "Play a song, then use Add song to playlist.");
  await context.close();
});

test("Play all plays the rows shown, in order, after the playlist filter", async () => {
  const all = { id: "x-y-z", name: "All three", tracks: [tracks[2].id, tracks[0].id, tracks[1].id] };
  const { page, context } = await library({ records: { [preferencesKey]: { lists: [all], autoplay: false } } });
  await page.selectOption("#playlists", all.id);
  // A one-letter word matches as a substring only: "Night Drive" has no "a".
  await page.fill("#playlist-filter", "a");
  await page.click("#play-list");
  const queue = await inPage(page, ({ state }) => ({ queue: state.queue, selected: state.selected.id }));
  assert.deepEqual(queue.queue, [tracks[2].id, tracks[0].id]);
  assert.equal(queue.selected, tracks[2].id);
  await context.close();
});

test("a playlist is created from a trimmed name; blank names create nothing and Cancel closes the editor", async () => {
  const { page, context } = await library();
  await page.click("#new-playlist");
  assert.equal(await page.evaluate(() => document.getElementById("playlist-editor").open), true);
  assert.equal(await page.getAttribute("#playlist-name", "maxlength"), "80");
  await page.fill("#playlist-name", "    ");
  await page.click("#playlist-form button.primary");
  assert.equal(await page.evaluate(() => document.getElementById("playlist-editor").open), true);
  assert.equal(await inPage(page, ({ state }) => state.lists.length), 0);

  await page.fill("#playlist-name", "");
  await page.click("#playlist-editor [data-cancel]");
  assert.equal(await page.evaluate(() => document.getElementById("playlist-editor").open), false);

  await page.click("#new-playlist");
  await page.fill("#playlist-name", "  Evening  ");
  await page.click("#playlist-form button.primary");
  assert.equal(await page.evaluate(() => document.getElementById("playlist-editor").open), false);
  const list = await inPage(page, ({ state }) => ({ lists: state.lists, active: state.activeList }));
  assert.equal(list.lists.length, 1);
  assert.equal(list.lists[0].name, "Evening");
  assert.match(list.lists[0].id, /^[0-9a-z]+-[0-9a-z]+-[0-9a-z]+$/);
  assert.equal(list.active, list.lists[0].id);
  assert.equal(await text(page, "library-title"), "Evening");
  assert.equal(await page.inputValue("#playlists"), list.lists[0].id);
  const saved = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).lists, preferencesKey);
  assert.deepEqual(saved, list.lists);
  await context.close();
});

test("the picker adds the current song once and offers a new playlist seeded with it", async () => {
  const { page, context } = await library({ records: { [preferencesKey]: { lists: [road], catalogue: [online], autoplay: false } } });
  await inPage(page, ({ state, playback }) => playback.choose(state.tracks[0], false));
  await page.click("#save-to-playlist");
  const options = page.locator("#playlist-options button");
  assert.deepEqual(await options.allTextContents(), ["New playlist", "Road trip"]);
  assert.equal(await options.nth(1).isDisabled(), false);
  await options.nth(1).click();
  assert.equal(await text(page, "status"), "Added to Road trip.");
  assert.equal(await page.evaluate(() => document.getElementById("playlist-picker").open), false);

  await page.click("#save-to-playlist");
  assert.equal(await page.locator("#playlist-options button").nth(1).isDisabled(), true);
  await page.locator("#playlist-options button").first().click();
  await page.fill("#playlist-name", "Mornings");
  await page.click("#playlist-form button.primary");
  assert.equal(await text(page, "status"), "Added to Mornings.");
  const lists = await inPage(page, ({ state }) => state.lists.map((list) => [list.name, list.tracks]));
  assert.deepEqual(lists, [
    ["Road trip", [...road.tracks, tracks[0].id]],
    ["Mornings", [tracks[0].id]],
  ]);
  assert.deepEqual(await rowTitles(page), ["Morning Light"]);
  await context.close();
});

test("the remove button of a playlist row takes the song out of that playlist only", async () => {
  const { page, context } = await library({ records: { [preferencesKey]: { lists: [road], catalogue: [online] } } });
  await page.selectOption("#playlists", road.id);
  const button = page.locator("#tracks .track-row").nth(1).locator("button.icon");
  assert.equal(await button.getAttribute("aria-label"), "Remove Stream Song from this playlist");
  await button.click();
  assert.equal(await text(page, "status"), "Removed from Road trip.");
  assert.deepEqual(await rowTitles(page), ["Night Drive"]);
  // Nothing refers to the online song any more, so it is forgotten.
  assert.deepEqual(await inPage(page, ({ state }) => [...state.onlineTracks.keys()]), []);
  await context.close();
});

test("Add music reports the import's counts, nothing for a cancelled dialog, and its failure", async () => {
  // This host sends no library changes, so added songs are read in again;
  // nothing else reads the whole library after an import.
  const cases = [
    [{ added: 2, duplicate: 1, failed: 0 }, "Added 2 songs · Already in library: 1"],
    [{ added: 1, duplicate: 0, failed: 2 }, "Added 1 song · Could not import: 2"],
    [{ added: 0, duplicate: 0, failed: 0 }, ""],
    ["reject", "Orvina could not add the selected files."],
  ];
  const { page, context } = await library();
  for (const [answer, expected] of cases) {
    await page.evaluate((value) => {
      document.getElementById("status").textContent = "";
      window.__calls.length = 0;
      window.__importAnswer = value === "reject" ? Promise.reject(new Error("import: failed")) : value;
    }, answer);
    await page.click("#add-music");
    await until(page, () => !document.getElementById("add-music").disabled && window.__calls.some((call) => call.name === "Import"));
    await page.waitForTimeout(50);
    assert.equal(await text(page, "status"), expected, JSON.stringify(answer));
    const reread = await page.evaluate(() => window.__calls.some((call) => call.name === "Library"));
    assert.equal(reread, typeof answer === "object" && answer.added > 0, JSON.stringify(answer));
  }
  await context.close();
});

test("removing the playing local song empties the player and takes it out of queue and playlists", async () => {
  const list = { id: "p-p-p", name: "Mix", tracks: [tracks[0].id, tracks[1].id] };
  const { page, context } = await library({ records: { [preferencesKey]: { lists: [list], autoplay: false } } });
  await inPage(page, ({ state, playback }) => playback.playSelection(state.tracks[0], state.tracks));
  await until(page, () => !document.getElementById("audio").paused);
  await page.locator("#tracks .track-row").first().locator("button.icon").click();
  assert.equal(await text(page, "remove-message"), "Orvina will remove its copy. The original audio file stays on your computer.");
  await page.click("#remove-track");
  await until(page, () => !document.getElementById("remove-confirm").open);
  assert.equal(await text(page, "track-title"), "Choose a song");
  assert.equal(await text(page, "playback-status"), "Choose a song to start listening.");
  assert.equal(await page.evaluate(() => document.getElementById("audio").getAttribute("src")), null);
  const after = await inPage(page, ({ state }) => ({
    queue: state.queue, order: state.originalOrder, list: state.lists[0].tracks, tracks: state.tracks.length,
  }));
  assert.deepEqual(after, {
    queue: [tracks[1].id, tracks[2].id],
    order: [tracks[1].id, tracks[2].id],
    list: [tracks[1].id],
    tracks: 2,
  });
  assert.deepEqual(await rowTitles(page), ["Night Drive", "Café Noir"]);
  await context.close();
});

test("removing an online song from the library view keeps it playing and only empties its playlist entries", async () => {
  const { page, context } = await library({ records: { [preferencesKey]: { lists: [road], catalogue: [online] } } });
  await inPage(page, ({ songForID, playback }, id) => playback.choose(songForID(id), false), online.id);
  await page.locator("#tracks .track-row").nth(3).locator("button.icon").click();
  assert.equal(await text(page, "remove-message"), "Remove this saved song from your playlists on this computer?");
  await page.click("#remove-track");
  await until(page, () => !document.getElementById("remove-confirm").open);
  const after = await inPage(page, ({ state }) => ({ selected: state.selected?.id, list: state.lists[0].tracks }));
  assert.deepEqual(after, { selected: online.id, list: [tracks[1].id] });
  assert.equal(await page.evaluate(() => window.__calls.some((call) => call.name === "Remove")), false);
  assert.equal(await text(page, "track-title"), "Stream Song");
  await context.close();
});

test("a refused removal reports it, changes nothing and keeps the dialog open", async () => {
  const { page, context } = await library();
  await page.evaluate(() => (window.__removeFails = true));
  await page.locator("#tracks .track-row").first().locator("button.icon").click();
  await page.click("#remove-track");
  await until(page, () => document.getElementById("status").textContent !== "");
  assert.equal(await text(page, "status"), "Orvina could not remove this song.");
  assert.equal(await page.evaluate(() => document.getElementById("remove-confirm").open), true);
  assert.equal(await page.isDisabled("#remove-track"), false);
  assert.equal((await rowTitles(page)).length, 3);
  await context.close();
});

// The rows drawn in the library list, and the scroll area that moves it.
const drawnRows = (page) => page.evaluate(() => document.getElementById("tracks").childElementCount);

test("at 20,000 songs the list keeps a bounded number of rows while scrolling to the end, and a far row plays", async () => {
  const many = manyTracks(20000);
  const { page, context, errors } = await library({ tracks: many, records: { [preferencesKey]: { autoplay: false } } });
  assert.equal(await text(page, "track-count"), "20000 songs");
  const bound = 80;
  let most = await drawnRows(page);
  // Down the list in 25 jumps, then to its end.
  for (let step = 1; step <= 25; step += 1) {
    await page.evaluate((share) => {
      const main = document.querySelector("main");
      main.scrollTop = (main.scrollHeight - main.clientHeight) * share;
    }, step / 25);
    await page.waitForTimeout(30);
    most = Math.max(most, await drawnRows(page));
  }
  assert.ok(most <= bound, `at most ${bound} rows drawn, saw ${most}`);
  // The list redraws at the frame after a scroll, which a loaded machine
  // may hold back beyond the pause above.
  await page.waitForFunction(() => {
    const rows = document.querySelectorAll("#tracks .track-row");
    return rows.length > 0 && rows[rows.length - 1].querySelector("strong").textContent === "Song 20000";
  });
  const last = page.locator("#tracks .track-row").last();
  assert.equal(await last.locator("strong").textContent(), "Song 20000");
  assert.equal(await last.getAttribute("aria-posinset"), "20000");
  assert.equal(await last.getAttribute("aria-setsize"), "20000");
  assert.equal(await last.isVisible(), true);
  // The rows count on from the first one drawn.
  const numbering = await page.evaluate(() => {
    const rows = document.getElementById("tracks");
    return { reset: rows.style.counterReset, first: rows.firstElementChild.getAttribute("aria-posinset") };
  });
  assert.equal(numbering.reset, `row ${Number(numbering.first) - 1}`);

  await last.locator(".pick").click();
  const played = await inPage(page, ({ state }) => ({ queue: state.queue.length, selected: state.selected.id }));
  assert.deepEqual(played, { queue: 20000, selected: many[19999].id });
  assert.equal(await last.getAttribute("class"), "track-row is-current");
  // Back at the top, the first rows are drawn again, and a filter keeps the bound.
  await page.evaluate(() => (document.querySelector("main").scrollTop = 0));
  await page.waitForTimeout(30);
  assert.equal(await page.locator("#tracks .track-row").first().locator("strong").textContent(), "Song 1");
  await page.fill("#search", "song 1");
  const withOne = many.filter((track) => track.title.includes("1")).length;
  assert.equal(await text(page, "track-count"), `${withOne} songs in your library`);
  assert.ok((await drawnRows(page)) <= bound);
  assert.deepEqual(errors, []);
  await context.close();
});

test("rows given other songs by a filter show those songs whole: texts, labels, place, selection, focus and clicks", async () => {
  const many = manyTracks(300).map((track, index) => (index % 7 === 0 ? { ...track, album: `Album ${index}`, art: "cover.jpg" } : track));
  const { page, context, errors } = await library({ tracks: many, records: { [preferencesKey]: { autoplay: false } } });
  await page.evaluate(() => (window.__before = new Set(document.getElementById("tracks").children)));
  // A selected song, and a focused row whose song stays where it is.
  await page.locator("#tracks .track-row").nth(0).locator(".pick").click({ modifiers: ["Control"] });
  await page.locator("#tracks .track-row").nth(0).locator(".pick").focus();
  const drawn = () => page.evaluate(() => [...document.getElementById("tracks").children].map((row) => ({
    reused: window.__before.has(row),
    track: row.dataset.track,
    title: row.querySelector(".pick strong").textContent,
    line: row.querySelector(".pick small").textContent,
    play: row.querySelector(".pick").getAttribute("aria-label"),
    more: row.querySelector("button.more").getAttribute("aria-label"),
    remove: row.querySelector("button.remove").getAttribute("aria-label"),
    artist: row.querySelector(".cell-artist").textContent,
    album: row.querySelector(".cell-album").textContent,
    selected: row.classList.contains("is-selected"),
    ariaSelected: row.getAttribute("aria-selected"),
    position: row.getAttribute("aria-posinset"),
    size: row.getAttribute("aria-setsize"),
    pictures: row.querySelectorAll(".cover").length,
    focused: row.contains(document.activeElement),
  })));
  for (const phrase of ["song 1", "song 12", "song 2", "artist 3"]) {
    await page.fill("#search", phrase);
    const words = phrase.split(" ");
    const shown = many.filter((track) => `${track.title} ${track.artist} ${track.album}`.toLowerCase().includes(words[1]) &&
      `${track.title} ${track.artist} ${track.album}`.toLowerCase().includes(words[0]));
    const rows = await drawn();
    assert.ok(rows.length > 0, phrase);
    assert.ok(rows.some((row) => row.reused), `${phrase}: drawn rows are given the new songs`);
    rows.forEach((row, index) => {
      const song = shown[index];
      const label = `${phrase} row ${index}`;
      assert.equal(row.track, song.id, label);
      assert.equal(row.title, song.title, label);
      assert.equal(row.line, [song.artist, song.album].filter(Boolean).join(" · "), label);
      assert.equal(row.play, `Play ${song.title}`, label);
      assert.equal(row.more, `More actions for ${song.title}`, label);
      assert.equal(row.remove, `Remove ${song.title}`, label);
      assert.deepEqual([row.artist, row.album], [song.artist, song.album], label);
      assert.equal(row.selected, song.id === many[0].id, label);
      assert.equal(row.ariaSelected, String(song.id === many[0].id), label);
      assert.deepEqual([row.position, row.size], [String(index + 1), String(shown.length)], label);
      assert.equal(row.pictures, 1, label);
    });
  }
  // The focused row of "Song 1" kept its song while its song stayed first.
  await page.fill("#search", "");
  await page.locator("#tracks .track-row").nth(0).locator(".pick").focus();
  await page.fill("#search", "song 1");
  await page.locator("#tracks .track-row").nth(0).locator(".pick").focus();
  await page.evaluate(() => {
    const box = document.getElementById("search");
    box.value = "song 10";
    box.dispatchEvent(new Event("input", { bubbles: true }));
  });
  const focused = await page.evaluate(() => document.activeElement.closest(".track-row")?.dataset.track ?? null);
  assert.ok(focused === null || focused === many[0].id || focused === many[9].id, `focus stays with its song, saw ${focused}`);
  // A click on a row given another song plays that song.
  const third = page.locator("#tracks .track-row").nth(2);
  const id = await third.getAttribute("data-track");
  await third.locator(".pick").click();
  assert.equal(await inPage(page, ({ state }) => state.selected.id), id);
  assert.equal(await third.getAttribute("class"), "track-row is-current");
  assert.deepEqual(errors.filter((error) => !/cover/.test(error)), []);
  await context.close();
});

test("the arrow, page, Home and End keys move along the whole list, drawing rows as they go", async () => {
  const many = manyTracks(3000);
  const { page, context } = await library({ tracks: many, records: { [preferencesKey]: { autoplay: false } } });
  const focused = () => page.evaluate(() => {
    const button = document.activeElement;
    const row = button.closest(".track-row");
    return row ? `${row.querySelector("strong").textContent} ${button.classList.contains("pick") ? "pick" : "remove"}` : button.id;
  });
  await page.locator("#tracks .track-row .pick").first().focus();
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(), "Song 2 pick");
  await page.keyboard.press("End");
  assert.equal(await focused(), "Song 3000 pick");
  await page.keyboard.press("ArrowUp");
  assert.equal(await focused(), "Song 2999 pick");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "Song 2999 remove");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(), "Song 3000 remove");
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused(), "Song 3000 remove");
  await page.keyboard.press("Home");
  assert.equal(await focused(), "Song 1 remove");
  await page.keyboard.press("PageDown");
  const paged = await focused();
  assert.match(paged, /^Song (\d+) remove$/);
  assert.ok(Number(paged.split(" ")[1]) > 3);
  // The focused row stays drawn and in view; Enter plays it.
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Enter");
  const selected = await inPage(page, ({ state }) => state.selected.title);
  assert.equal(selected, paged.replace(" remove", ""));
  assert.ok((await drawnRows(page)) <= 80);
  await context.close();
});

test("Shift with the arrows, Home and End selects from the focused row, drawing the far rows it reaches", async () => {
  const many = manyTracks(3000);
  const { page, context } = await library({ tracks: many, records: { [preferencesKey]: { autoplay: false } } });
  const selected = () => inPage(page, ({ selection }) => selection.selectedSongs().map((song) => song.title));
  const focusedRow = () => page.evaluate(() => {
    const row = document.activeElement.closest(".track-row");
    const box = row.getBoundingClientRect();
    return {
      title: row.querySelector("strong").textContent,
      selected: row.getAttribute("aria-selected"),
      inView: box.top >= 0 && box.bottom <= window.innerHeight,
    };
  });
  await page.locator("#tracks .track-row .pick").nth(4).focus();
  // Without Shift the arrows only move; the row reached is where Shift starts.
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("Shift+ArrowDown");
  await page.keyboard.press("Shift+ArrowDown");
  assert.deepEqual(await selected(), ["Song 4", "Song 5", "Song 6"]);
  assert.deepEqual(await focusedRow(), { title: "Song 6", selected: "true", inView: true });
  await page.keyboard.press("Shift+ArrowUp");
  await page.keyboard.press("Shift+ArrowUp");
  await page.keyboard.press("Shift+ArrowUp");
  assert.deepEqual(await selected(), ["Song 3", "Song 4"]);
  await page.keyboard.press("Shift+End");
  assert.equal((await selected()).length, 2997, "Songs 4 to 3000");
  assert.deepEqual(await focusedRow(), { title: "Song 3000", selected: "true", inView: true });
  const drawnSelected = await page.$$eval("#tracks .track-row", (rows) => rows.every((row) => row.classList.contains("is-selected")));
  assert.equal(drawnSelected, true, "every drawn row near the end is marked");
  await page.keyboard.press("Shift+Home");
  assert.deepEqual(await selected(), ["Song 1", "Song 2", "Song 3", "Song 4"]);
  assert.deepEqual(await focusedRow(), { title: "Song 1", selected: "true", inView: true });
  // The menu acts on the selection; Enter plays the focused row.
  await page.keyboard.press("Shift+F10");
  await page.getByRole("menuitem", { name: "Add to queue" }).click();
  assert.deepEqual(await inPage(page, ({ state, songForID }) => state.queue.map((id) => songForID(id).title)),
    ["Song 1", "Song 2", "Song 3", "Song 4"]);
  await page.locator("#tracks .track-row .pick").first().focus();
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("Enter");
  assert.equal(await inPage(page, ({ state }) => state.selected.title), "Song 2");
  await context.close();
});

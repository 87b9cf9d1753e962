// Playlists edited from the library view (rename, delete with confirmation,
// songs reordered and removed), kept across a reload; the contract calls
// that the song menu uses; and the smart lists drawn from the song details.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, localTrack, onlineRecord, preferencesKey,
} from "./core-fixture.mjs";

let server;
let browser;
const tracks = [1, 2, 3, 4].map((number) => localTrack(number));
const [a, b, c, d] = tracks.map((track) => track.id);
const names = new Map(tracks.map((track, index) => [track.id, "abcd"[index]]));
const letters = (ids) => ids.map((id) => names.get(id) ?? "?").join("");

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

function withLibrary(page, body, argument) {
  return inPage(
    page,
    `async (modules, argument) => {
      modules.lists ??= await import("/js/model/library.js");
      return (${body.toString()})(modules, argument);
    }`,
    argument,
  );
}

const savedLists = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)).lists, preferencesKey);
const shownRows = (page) => page.$$eval("#tracks .track-row", (rows) => rows.map((row) => row.dataset.track));

test("createPlaylist and addToPlaylist take several songs, each once, and keep online songs", async () => {
  const { page, context } = await openPage(browser, server, { tracks });
  await until(page, ({ state }) => state.tracks.length === 4);
  const outcome = await withLibrary(page, ({ state, lists }, record) => {
    const online = { ...record, stream: "https://example.invalid/stream" };
    const blank = lists.createPlaylist("   ", [state.tracks[0]]);
    const list = lists.createPlaylist("  Road trip  ", [state.tracks[1], state.tracks[1], state.tracks[0]]);
    const added = lists.addToPlaylist(list.id, [state.tracks[0], state.tracks[2], online]);
    const again = lists.addToPlaylist(list.id, [state.tracks[2]]);
    const missing = lists.addToPlaylist("no-such-list", [state.tracks[3]]);
    return { blank, name: list.name, tracks: list.tracks, added, again, missing, kept: state.onlineTracks.has(record.id) };
  }, onlineRecord("abcdefghijk"));
  assert.equal(outcome.blank, null);
  assert.equal(outcome.name, "Road trip");
  assert.deepEqual(outcome.tracks, [b, a, c, "abcdefghijk"]);
  assert.deepEqual([outcome.added, outcome.again, outcome.missing], [2, 0, 0]);
  assert.equal(outcome.kept, true);
  const [saved] = await savedLists(page);
  assert.deepEqual(saved.tracks, outcome.tracks);
  await context.close();
});

test("a playlist is renamed, reordered by dragging and by keys, pruned and deleted, and all of it is kept", async () => {
  const list = { id: "1-2-3", name: "Evening", tracks: [a, b, c, d] };
  const { page, context } = await openPage(browser, server, { tracks, records: { [preferencesKey]: { lists: [list] } } });
  await until(page, ({ state }) => state.tracks.length === 4);
  await page.click("#nav-library");
  await page.selectOption("#playlists", list.id);
  assert.equal(await page.isVisible("#rename-playlist"), true);

  await page.click("#rename-playlist");
  assert.equal(await page.inputValue("#playlist-name"), "Evening");
  assert.equal(await page.textContent("#playlist-title"), "Rename playlist");
  await page.fill("#playlist-name", "  Late evening ");
  await page.click("#playlist-submit");
  assert.equal(await page.textContent("#library-title"), "Late evening");
  assert.equal(await page.$eval("#playlists", (select) => select.selectedOptions[0].textContent), "Late evening");

  // Drag d's handle onto a's row, then move a down with Alt+Down.
  const handle = await page.locator(`#tracks .track-row[data-track="${d}"] .drag-handle`).boundingBox();
  const target = await page.locator(`#tracks .track-row[data-track="${a}"]`).boundingBox();
  await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
  await page.mouse.down();
  await page.mouse.move(target.x + 60, target.y + target.height / 2, { steps: 6 });
  await page.mouse.up();
  assert.equal(letters(await shownRows(page)), "dabc");
  await page.focus(`#tracks .track-row[data-track="${a}"] .pick`);
  await page.keyboard.press("Alt+ArrowDown");
  assert.equal(letters(await shownRows(page)), "dbac");
  assert.equal(await page.evaluate(() => document.activeElement.closest(".track-row")?.dataset.track), a);

  // A filtered playlist cannot be reordered: its rows carry no handles.
  await page.fill("#playlist-filter", "Song");
  assert.equal(await page.locator("#tracks .drag-handle").count(), 0);
  await page.fill("#playlist-filter", "");

  await page.click(`#tracks .track-row[data-track="${b}"] .remove`);
  assert.equal(letters(await shownRows(page)), "dac");
  assert.equal(await page.textContent("#status"), "Removed from Late evening.");

  await page.reload();
  await until(page, ({ state }) => state.tracks.length === 4);
  let [saved] = await savedLists(page);
  assert.deepEqual(saved, { id: list.id, name: "Late evening", tracks: [d, a, c] });

  await page.click("#nav-library");
  await page.selectOption("#playlists", list.id);
  await page.click("#delete-playlist");
  assert.match(await page.textContent("#playlist-delete-message"), /“Late evening” will be deleted/);
  // Cancel keeps it.
  await page.click("#playlist-delete-confirm .dialog-header button");
  assert.equal((await savedLists(page)).length, 1);
  await page.click("#delete-playlist");
  await page.click("#delete-playlist-confirmed");
  assert.deepEqual(await savedLists(page), []);
  assert.equal(await page.textContent("#library-title"), "Your library");
  assert.equal(await page.isVisible("#rename-playlist"), false);
  assert.deepEqual(await page.$$eval("#playlists option", (options) => options.map((option) => option.value).filter((value) => !value.startsWith("smart:"))), [""]);
  await page.reload();
  await until(page, ({ state }) => state.tracks.length === 4);
  assert.deepEqual(await inPage(page, ({ state }) => state.lists), []);
  await context.close();
});

test("smart lists follow the song details and cannot be edited", async () => {
  const details = [
    { id: a, added: 1000, plays: 3, lastPlayed: 10 },
    { id: b, added: 3000, plays: 0 },
    { id: c, added: 2000, plays: 3, lastPlayed: 20 },
    { id: d, added: 500 },
  ];
  // The fake host's details travel in local storage, which the page leaves alone.
  const { page, context } = await openPage(browser, server, {
    tracks,
    records: { "test.details": details },
    methods: {
      SongDetails: (offset, limit) => {
        const items = JSON.parse(localStorage.getItem("test.details"));
        return { total: items.length, items: items.slice(offset, offset + limit) };
      },
    },
  });
  await until(page, ({ state }) => state.tracks.length === 4);
  await page.click("#nav-library");
  const cases = [
    ["smart:recent", "Recently added", "bcad"],
    ["smart:most", "Most played", "ca"],
    ["smart:never", "Never played", "bd"],
  ];
  for (const [value, title, expected] of cases) {
    await page.selectOption("#playlists", value);
    await until(page, (_, want) => document.getElementById("library-title").textContent === want, title);
    assert.equal(letters(await shownRows(page)), expected, title);
    assert.equal(await page.locator("#tracks .drag-handle").count(), 0, title);
    assert.equal(await page.isVisible("#rename-playlist"), false, title);
  }
  // A play recorded by the host moves d out of Never played.
  await page.evaluate((id) => window.__emit("orvina:details", { changed: [{ id, added: 500, plays: 1, lastPlayed: 30 }] }), d);
  await until(page, () => document.querySelectorAll("#tracks .track-row").length === 1);
  assert.equal(letters(await shownRows(page)), "b");
  await context.close();
});

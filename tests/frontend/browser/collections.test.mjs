// The page's side of real collections, over the fake bridge: the song
// editor (only the fields changed are sent, Undo after saving, the file's
// tags back), songs opened with Orvina played in order, a playlist file an
// import met becoming a playlist told in the import's notice, and the music
// folders in Settings.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startMediaServer, launchBrowser, openPage, inPage, until, localTrack, preferencesKey } from "./core-fixture.mjs";

let server;
let browser;
const tracks = [1, 2, 3].map((number) => localTrack(number));
const [a, b, c] = tracks.map((track) => track.id);

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

const recording = {
  EditSongs: (ids, fields) => {
    (window.__edits ??= []).push({ ids, fields });
    return { changed: ids.length, undo: [{ ids, fields: Object.fromEntries(Object.keys(fields).map((key) => [key, null])) }] };
  },
};

test("the song editor sends only the fields changed, offers Undo and drops edits", async () => {
  const { page, context } = await openPage(browser, server, { tracks, methods: recording });
  await until(page, ({ state }) => state.tracks.length === 3);
  await inPage(page, async ({ state }) => {
    const editor = await import("/js/views/song-editor.js");
    editor.openSongEditor([state.tracks[0], state.tracks[1]]);
  });
  assert.equal(await page.textContent("#song-editor-title"), "Edit details of 2 songs");
  // Titles differ, artists too: both show "Several values"; an empty album is shared.
  assert.equal(await page.getAttribute("#edit-title", "placeholder"), "Several values");
  assert.equal(await page.inputValue("#edit-album"), "");
  await page.fill("#edit-album", "  Collected ");
  await page.click("#song-editor-save");
  await page.waitForSelector("#status-undo:not([hidden])");
  assert.equal(await page.textContent("#status"), "Saved the details of 2 songs.");
  let edits = await page.evaluate(() => window.__edits);
  assert.deepEqual(edits, [{ ids: [a, b], fields: { album: "Collected" } }]);

  await page.click("#status-undo");
  await page.waitForFunction(() => document.getElementById("status").textContent === "Details put back as they were.");
  edits = await page.evaluate(() => window.__edits);
  assert.deepEqual(edits[1], { ids: [a, b], fields: { album: null } });

  // One song: its values filled in; a blank title is refused in the form.
  await inPage(page, async ({ state }) => (await import("/js/views/song-editor.js")).openSongEditor([state.tracks[2]]));
  assert.equal(await page.inputValue("#edit-title"), "Song 3");
  await page.fill("#edit-title", " ");
  await page.click("#song-editor-save");
  assert.equal(await page.textContent("#song-editor-note"), "A song needs a title.");
  await page.click("#song-editor-revert");
  await page.waitForFunction(() => window.__edits.length === 3);
  const dropped = (await page.evaluate(() => window.__edits))[2];
  assert.deepEqual(dropped.ids, [c]);
  assert.ok(Object.values(dropped.fields).every((value) => value === null));
  assert.equal(Object.keys(dropped.fields).length, 8);
  await context.close();
});

test("files opened with Orvina play in order, at start and later", async () => {
  const { page, context } = await openPage(browser, server, {
    tracks,
    methods: { OpenRequests: () => ({ ids: ["cd".repeat(32), "02".repeat(32), "01".repeat(32), "02".repeat(32)], missing: 1 }) },
  });
  await page.waitForFunction(() => document.getElementById("track-title").textContent === "Song 2");
  const queue = await inPage(page, ({ state }) => state.queue);
  assert.deepEqual(queue, [b, a]);
  assert.equal(await page.textContent("#status"), "Not found: 1 file");
  await page.evaluate((ids) => window.__emit("orvina:open", { ids, missing: 0 }), [c, a]);
  await page.waitForFunction(() => document.getElementById("track-title").textContent === "Song 3");
  assert.deepEqual(await inPage(page, ({ state }) => state.queue), [c, a]);
  await context.close();
});

test("a playlist file an import met becomes a playlist, told in the import's notice", async () => {
  const { page, context } = await openPage(browser, server, { tracks });
  await until(page, ({ state }) => state.tracks.length === 3);
  await page.evaluate(([first, second]) => {
    const counts = { seen: 0, done: 0, added: 0, duplicate: 2, failed: 0, current: "", cancelled: false };
    window.__emit("orvina:import", { phase: "started", ...counts });
    window.__emit("orvina:playlist", { name: "Evening", path: "/m/evening.m3u", ids: [second, first, second], entries: 4, missing: 1 });
    window.__emit("orvina:import", { phase: "finished", ...counts, failures: [] });
  }, [a, b]);
  await page.waitForFunction(() => /Playlist/.test(document.getElementById("status").textContent));
  assert.equal(await page.textContent("#status"), "Already in library: 2 · Playlist “Evening”: 2 songs, 1 not found");
  const lists = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).lists, preferencesKey);
  assert.equal(lists.length, 1);
  assert.equal(lists[0].name, "Evening");
  assert.deepEqual(lists[0].tracks, [b, a]);
  assert.deepEqual(Object.keys(lists[0]).sort(), ["id", "name", "tracks"]);
  await context.close();
});

test("Settings → Music folders shows each folder's state and offers the desktop's folder first", async () => {
  const described = (revision, folders) => ({ folders, removeDeleted: false, suggested: "/home/me/Music", revision });
  const { page, context } = await openPage(browser, server, {
    tracks,
    methods: {
      MusicFolders: () => ({ folders: [], removeDeleted: false, suggested: "/home/me/Music", revision: 0 }),
      AddMusicFolder: (path) => {
        window.__added = path;
        // An event that left the host after this answer arrives first.
        window.__emit("orvina:folders", { folders: [{ path, state: "watching" }], removeDeleted: false, suggested: "/home/me/Music", revision: 2 });
        return { folders: [{ path, state: "waiting" }], removeDeleted: false, suggested: "/home/me/Music", revision: 1 };
      },
    },
  });
  await until(page, ({ state }) => state.tracks.length === 3);
  await page.click("#appearance");
  await page.waitForSelector("#add-suggested-folder:not([hidden])");
  assert.equal(await page.textContent("#add-suggested-folder"), "Add “Music”");
  await page.click("#add-suggested-folder");
  await page.waitForSelector("#music-folder-list li");
  assert.equal(await page.evaluate(() => window.__added), "/home/me/Music");
  assert.equal(await page.textContent("#music-folder-list li small"), "Watched for changes");
  assert.equal(await page.isHidden("#add-suggested-folder"), true);
  await page.evaluate((payload) => window.__emit("orvina:folders", payload),
    described(3, [{ path: "/home/me/Music", state: "missing" }]));
  await page.waitForFunction(() => /Not found/.test(document.querySelector("#music-folder-list li small").textContent));
  await page.evaluate(() => window.__emit("orvina:folders", { removed: 2 }));
  await page.waitForFunction(() => document.getElementById("status").textContent === "Removed 2 songs whose file was deleted");
  await context.close();
});

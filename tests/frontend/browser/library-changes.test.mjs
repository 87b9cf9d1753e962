// Library changes and imports as the host reports them: "orvina:library"
// changes applied by id (also while the library is being read), and the
// "orvina:import" reports driving the progress bar, Cancel, the outcome and
// the list of failed files, through the fake host of core-fixture.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import {
  startMediaServer, launchBrowser, openPage, inPage, until, text, localTrack, manyTracks, preferencesKey,
} from "./core-fixture.mjs";

let server;
let browser;
const tracks = [localTrack(1), localTrack(2), localTrack(3)];

before(async () => {
  server = await startMediaServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

async function library(options = {}) {
  const opened = await openPage(browser, server, { tracks, records: { [preferencesKey]: { autoplay: false } }, ...options });
  await until(opened.page, () => window.__calls.some((call) => call.name === "Library"));
  await opened.page.click("#nav-library");
  return opened;
}

const rowTitles = (page) => page.locator("#tracks .track-row .pick strong").allTextContents();
const libraryReads = (page) => page.evaluate(() => window.__calls.filter((call) => call.name === "Library").length);
const send = (page, name, payload) => page.evaluate(([event, value]) => window.__emit(event, value), [name, payload]);

test("library changes apply by id, removals first, and malformed ones are ignored", async () => {
  const { page, context, errors } = await library();
  await until(page, ({ state }) => state.tracks.length === 3);
  const added = localTrack(4);
  await send(page, "orvina:library", { added: [added], removed: [] });
  await send(page, "orvina:library", { added: [added], removed: [] });
  await until(page, () => document.getElementById("track-count").textContent === "4 songs");
  await send(page, "orvina:library", { added: [localTrack(1, { title: "Back Again" })], removed: [tracks[0].id, tracks[1].id] });
  for (const junk of [null, "text", { added: "x" }, { added: [{ id: "short" }], removed: [5] }]) await send(page, "orvina:library", junk);
  await until(page, () => document.getElementById("track-count").textContent === "3 songs");
  assert.deepEqual(await rowTitles(page), ["Song 3", "Song 4", "Back Again"]);
  // The home view's library rows follow too, and nothing read the library again.
  assert.deepEqual(await page.locator("#home-library-tracks .track-row strong").allTextContents(), ["Song 3", "Song 4", "Back Again"]);
  assert.equal(await libraryReads(page), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("changes that arrive while the library is read are applied after its answer", async () => {
  const { page, context } = await openPage(browser, server, { tracks, libraryGate: true });
  await until(page, () => typeof window.__releaseLibrary === "function");
  // The read was answered before the first change and after the second was
  // made: both are applied after the answer, and the repeat changes nothing.
  await send(page, "orvina:library", { added: [localTrack(4)], removed: [tracks[0].id] });
  await send(page, "orvina:library", { added: [localTrack(2)], removed: [] });
  await page.evaluate(() => window.__releaseLibrary());
  await page.click("#nav-library");
  await until(page, () => document.getElementById("track-count").textContent === "3 songs");
  assert.deepEqual(await rowTitles(page), ["Song 2", "Song 3", "Song 4"]);
  assert.deepEqual(await inPage(page, ({ state }) => [...state.localTracks.keys()].length), 3);
  await context.close();
});

test("the library is asked for once as the document starts, and changes sent before the page listens are kept", async () => {
  // The host sends a change at once, while the document is still loading;
  // the answer, made before that change, comes later.
  const { page, context, errors } = await openPage(browser, server, {
    tracks,
    methods: {
      Library: () => {
        window.__askedWhile = document.readyState;
        const late = { id: "04".repeat(32), title: "Song 4", artist: "Artist 4", album: "", ext: ".wav", art: "" };
        window.__emit("orvina:library", { added: [late], removed: [window.__library[0].id] });
        return new Promise((resolve) => setTimeout(() => resolve(window.__library), 200));
      },
    },
  });
  await page.click("#nav-library");
  await until(page, () => document.getElementById("track-count").textContent === "3 songs");
  assert.deepEqual(await rowTitles(page), ["Song 2", "Song 3", "Song 4"]);
  assert.equal(await page.evaluate(() => window.__askedWhile), "loading");
  assert.equal(await libraryReads(page), 1);
  // Later changes reach the page once each.
  await send(page, "orvina:library", { added: [localTrack(5)], removed: [] });
  await until(page, () => document.getElementById("track-count").textContent === "4 songs");
  assert.deepEqual(await rowTitles(page), ["Song 2", "Song 3", "Song 4", "Song 5"]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("removing a song takes it out through the host's change, without reading the library again", async () => {
  const { page, context } = await library();
  await page.evaluate(() => (window.__sendChanges = true));
  await page.locator("#tracks .track-row").nth(1).locator("button.remove").click();
  await page.click("#remove-track");
  await until(page, () => !document.getElementById("remove-confirm").open);
  assert.deepEqual(await rowTitles(page), ["Song 1", "Song 3"]);
  await page.waitForTimeout(150);
  assert.deepEqual(await rowTitles(page), ["Song 1", "Song 3"]);
  assert.equal(await libraryReads(page), 1);
  await context.close();
});

test("a running import shows its progress, grows the list, and ends with its notice and the failed files", async () => {
  const { page, context } = await library();
  await page.evaluate((plan) => (window.__importPlan = plan), {
    tracks: [localTrack(4), localTrack(5), localTrack(6)],
    duplicate: 1,
    failures: [
      { path: "/music/Broken/noise.mp3", reason: "unsupported audio format" },
      { path: "/music/locked.flac", reason: "permission denied" },
    ],
    holdAfter: 2,
  });
  await page.click("#add-music");
  await until(page, () => document.getElementById("import-text").textContent === "Importing 2 of 6…");
  assert.equal(await page.isVisible("#import-progress"), true);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("import-bar").value, document.getElementById("import-bar").max]), [2, 6]);
  assert.equal(await text(page, "import-current"), "Song 5.wav");
  await until(page, () => document.getElementById("track-count").textContent === "5 songs");
  for (const id of ["add-music", "add-folder"]) assert.equal(await page.isDisabled(`#${id}`), true, id);

  await page.evaluate(() => window.__releaseImport());
  await until(page, () => document.getElementById("status").textContent !== "");
  assert.equal(await text(page, "status"), "Added 3 songs · Already in library: 1 · Could not import: 2");
  assert.equal(await page.isHidden("#import-progress"), true);
  assert.deepEqual(await rowTitles(page), ["Song 1", "Song 2", "Song 3", "Song 4", "Song 5", "Song 6"]);
  for (const id of ["add-music", "add-folder"]) assert.equal(await page.isDisabled(`#${id}`), false, id);
  assert.equal(await libraryReads(page), 1);

  await page.click("#import-details");
  assert.equal(await page.evaluate(() => document.getElementById("import-failures").open), true);
  const listed = await page.locator("#import-failure-list li").evaluateAll((items) =>
    items.map((item) => [...item.children].map((part) => part.textContent)));
  assert.deepEqual(listed, [
    ["noise.mp3", "unsupported audio format", "/music/Broken/noise.mp3"],
    ["locked.flac", "permission denied", "/music/locked.flac"],
  ]);
  await page.click("#import-failures .dialog-header button");
  // The details belong to that notice only.
  await page.evaluate(() => (document.getElementById("status").textContent = "Something else"));
  await until(page, () => document.getElementById("import-details").hidden);
  await context.close();
});

test("Cancel asks the host to stop; the outcome says so and keeps what was imported", async () => {
  const { page, context } = await library();
  await page.evaluate((plan) => (window.__importPlan = plan), { tracks: manyTracks(4, 300), holdAfter: 1 });
  await page.click("#add-folder");
  await until(page, () => !document.getElementById("import-progress").hidden && document.getElementById("import-bar").value === 1);
  await page.click("#cancel-import");
  assert.equal(await text(page, "cancel-import"), "Cancelling…");
  assert.equal(await page.isDisabled("#cancel-import"), true);
  await page.evaluate(() => window.__releaseImport());
  await until(page, () => document.getElementById("status").textContent !== "");
  assert.equal(await text(page, "status"), "Import cancelled · Added 1 song");
  assert.equal(await page.isHidden("#import-details"), true);
  const calls = await page.evaluate(() => window.__calls.map((call) => call.name).filter((name) => /Import/.test(name)));
  assert.deepEqual(calls, ["ImportFolders", "CancelImport"]);
  assert.equal(await text(page, "track-count"), "4 songs");
  await context.close();
});

test("reports of an import started elsewhere drive the bar; large counts are grouped; a refusal says why", async () => {
  const { page, context } = await library();
  const counts = { seen: 0, done: 0, added: 0, duplicate: 0, failed: 0, current: "", cancelled: false };
  await send(page, "orvina:import", { phase: "started", ...counts });
  assert.equal(await text(page, "import-text"), "Importing…");
  assert.equal(await page.evaluate(() => document.getElementById("import-bar").hasAttribute("value")), false);
  await send(page, "orvina:import", { phase: "progress", ...counts, seen: 2000, done: 1240, added: 1240, current: "a.mp3" });
  assert.equal(await text(page, "import-text"), "Importing 1,240 of 2,000…");
  // A refusal (a drop of something that is not a file) leaves the running import alone.
  await send(page, "orvina:import", { phase: "refused", message: "Only files and folders can be dropped here." });
  assert.equal(await text(page, "status"), "Only files and folders can be dropped here.");
  assert.equal(await page.isVisible("#import-progress"), true);
  assert.equal(await page.isDisabled("#add-music"), true);
  await send(page, "orvina:import", { phase: "finished", ...counts, seen: 2000, done: 2000, added: 1998, failed: 2, failures: "bad" });
  assert.equal(await text(page, "status"), "Added 1998 songs · Could not import: 2");
  // Without a list of the failed files there is nothing to show.
  assert.equal(await page.isHidden("#import-details"), true);
  assert.equal(await page.isHidden("#import-progress"), true);
  assert.equal(await page.isDisabled("#add-music"), false);
  // A folder without audio files still gets an answer.
  await send(page, "orvina:import", { phase: "started", ...counts });
  await send(page, "orvina:import", { phase: "finished", ...counts, failures: [] });
  assert.equal(await text(page, "status"), "No audio files found");
  await context.close();
});

test("skipped files are summed up in the outcome and listed under Details, beside covers left out", async () => {
  const { page, context } = await library();
  const counts = { seen: 0, done: 0, added: 0, duplicate: 0, failed: 0, skipped: 0, current: "", cancelled: false };
  await send(page, "orvina:import", { phase: "started", ...counts });
  await send(page, "orvina:import", {
    phase: "finished", ...counts, seen: 6, done: 6, added: 2, skipped: 4, failures: [],
    skips: [
      { path: "/music/A/notes.txt", reason: "not audio" },
      { path: "/music/A/A.cue", reason: "not audio" },
      { path: "/music/list.m3u", reason: "not audio" },
      { path: "/music/B/b.ape", reason: "no decoder for Monkey's Audio is installed (gstreamer1.0-libav)" },
    ],
    skipGroups: [
      { group: "not audio", count: 3, kinds: [".txt", ".cue", ".m3u"] },
      { group: "no decoder installed", count: 1, kinds: [".ape"] },
    ],
    notes: [{ path: "/music/C/cover.png", note: "folder picture left out: 24,000 × 24,000 pixels, more than 16,000,000" }],
  });
  assert.equal(await text(page, "status"),
    "Added 2 songs · Skipped 4: not audio (.txt, .cue, .m3u); no decoder installed (.ape)");
  // Nothing failed: a notice, not an error, with its Details all the same.
  assert.equal(await page.isVisible("#import-details"), true);
  await page.click("#import-details");
  const listed = await page.locator("#import-failure-list li").evaluateAll((items) =>
    items.map((item) => [...item.children].map((part) => part.textContent)));
  assert.deepEqual(listed, [
    ["notes.txt", "not audio", "/music/A/notes.txt"],
    ["A.cue", "not audio", "/music/A/A.cue"],
    ["list.m3u", "not audio", "/music/list.m3u"],
    ["b.ape", "no decoder for Monkey's Audio is installed (gstreamer1.0-libav)", "/music/B/b.ape"],
    ["cover.png", "folder picture left out: 24,000 × 24,000 pixels, more than 16,000,000", "/music/C/cover.png"],
  ]);
  assert.equal(await text(page, "import-failures-title"), "Import details");
  await page.click("#import-failures .dialog-header button");
  // A folder of nothing but other files says so, and why.
  await send(page, "orvina:import", { phase: "started", ...counts });
  await send(page, "orvina:import", {
    phase: "finished", ...counts, seen: 1, done: 1, skipped: 1, failures: [],
    skips: [{ path: "/x/readme.txt", reason: "not audio" }], skipGroups: [{ group: "not audio", count: 1, kinds: [".txt"] }],
  });
  assert.equal(await text(page, "status"), "No audio files found · Skipped 1: not audio (.txt)");
  await context.close();
});

test("an empty library invites Add music and Add folder; the keyboard reaches both", async () => {
  const { page, context } = await library({ tracks: [] });
  assert.equal(await text(page, "empty-title"), "No songs yet");
  assert.equal(await page.isVisible("#empty-actions"), true);
  await page.focus("#empty-add-music");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "empty-add-folder");
  await page.keyboard.press("Enter");
  await until(page, () => window.__calls.some((call) => call.name === "ImportFolders"));
  await page.focus("#add-music");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "add-folder");
  // Filtering an empty library is not an invitation.
  await page.fill("#search", "zzz");
  assert.equal(await page.isHidden("#empty-actions"), true);
  await context.close();
});

// The page document itself: its state before any script runs, the icons the
// script draws, dialogs that close without script, and the content policy.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServer, launchBrowser } from "./harness.mjs";
import { iconNames } from "../../../frontend/js/views/icons.js";

let server;
let browser;

before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test("before any script runs the markup shows the home view and an empty, disabled deck", async () => {
  const context = await browser.newContext({ javaScriptEnabled: false });
  const page = await context.newPage();
  await page.goto(server.url + "/");
  const hidden = ["library-view", "featured", "home-library", "empty", "catalogue", "coming", "player-wash", "close-player", "collection-cover", "collection-filter", "theme-backdrop", "audio"];
  for (const id of hidden) assert.equal(await page.getAttribute(`#${id}`, "hidden"), "", id);
  for (const id of ["art", "play", "previous", "next", "save-to-playlist", "seek", "play-list"]) {
    assert.equal(await page.isDisabled(`#${id}`), true, id);
  }
  assert.equal(await page.isHidden("#home-view"), false);
  assert.equal(await page.getAttribute("#nav-home", "aria-pressed"), "true");
  assert.equal(await page.getAttribute("#nav-library", "aria-pressed"), "false");
  assert.equal(await page.textContent("#track-title"), "Choose a song");
  assert.equal(await page.textContent("#playback-status"), "Choose a song to start listening.");
  assert.equal(await page.getAttribute("#audio", "preload"), "metadata");
  assert.equal(await page.title(), "Orvina");
  const head = await page.evaluate(() => [...document.head.children].map((node) => node.outerHTML.slice(0, 60)));
  assert.match(head[0], /charset/);
  assert.match(head[2], /Content-Security-Policy/);
  const scripts = await page.evaluate(() => [...document.scripts].map((script) => [script.getAttribute("src"), script.defer, script.type]));
  assert.deepEqual(scripts, [["/library-request.js", false, ""], ["/theme-backdrop.js", true, ""], ["/app.js", true, "module"]]);
  await context.close();
});

test("the script draws the icons into the deck and the rail", async () => {
  const page = await browser.newPage();
  await page.goto(server.url + "/");
  await page.waitForFunction(() => document.querySelector("#play svg"));
  const drawn = await page.evaluate(() =>
    Object.fromEntries(
      ["previous", "next", "shuffle", "repeat", "play", "stop", "save-to-playlist", "nav-home", "nav-search", "nav-library", "appearance", "show-queue", "close-player"]
        .map((id) => [id, document.querySelector(`#${id} svg`)?.dataset.icon]),
    ),
  );
  assert.deepEqual(drawn, {
    previous: "previous", next: "next", shuffle: "shuffle", repeat: "repeat", play: "play", stop: "stop", "save-to-playlist": "add",
    "nav-home": "home", "nav-search": "search", "nav-library": "library", appearance: "appearance", "show-queue": "queue",
    "close-player": "back",
  });
  assert.equal(await page.textContent("#show-queue span"), "Full queue");
  assert.equal(await page.textContent("#close-player span"), "Back to music");
  assert.equal(iconNames.length, 18);
  const boxes = await page.evaluate(() => [...document.querySelectorAll("svg[data-icon]")].map((svg) => svg.getAttribute("viewBox")));
  assert.ok(boxes.every((box) => box === "0 0 24 24"));
  await page.close();
});

test("the header buttons close their dialogs without script, and Cancel closes the editor with an empty name", async () => {
  const page = await browser.newPage();
  await page.goto(server.url + "/");
  for (const [id, button] of [
    ["queue-dialog", "Done"], ["settings", "Done"], ["playlist-picker", "Done"], ["remove-confirm", "Cancel"], ["playlist-editor", "Cancel"],
  ]) {
    await page.evaluate((dialog) => document.getElementById(dialog).showModal(), id);
    await page.locator(`#${id} .dialog-header button`).click();
    assert.equal(await page.evaluate((dialog) => document.getElementById(dialog).open, id), false, id);
    assert.equal(await page.locator(`#${id} .dialog-header button`).textContent(), button);
  }
  await page.close();
});

test("the content policy refuses inline script", async () => {
  const page = await browser.newPage();
  await page.goto(server.url + "/");
  const ran = await page.evaluate(() => {
    window.__inline = false;
    const script = document.createElement("script");
    script.textContent = "window.__inline = true";
    document.body.append(script);
    return window.__inline;
  });
  assert.equal(ran, false);
  await page.close();
});

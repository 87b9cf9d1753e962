// The backdrop on the real page: shown and animated only for live palettes,
// still without the focus or with reduced motion, hidden under reduced
// transparency, and no timer whenever it does not visibly move.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openPage, startFixture } from "./appearance-page.mjs";

let fixture;
before(async () => { fixture = await startFixture(); });
after(async () => { await fixture?.close(); });

const backdrop = (page) => page.evaluate(() => {
  const canvas = document.getElementById("theme-backdrop");
  return { hidden: canvas.hidden, timers: window.__backdropTimers(), size: [canvas.width, canvas.height] };
});

const frame = (page) => page.evaluate(() => document.getElementById("theme-backdrop").toDataURL());

async function choosePalette(page, palette) {
  await page.evaluate((value) => document.querySelector(`#palettes button[data-palette="${value}"]`).click(), palette);
}

// Where the canvas lies and what hides the backdrop: the rail at the left
// edge and the deck at the bottom.
const layout = (page) => page.evaluate(() => {
  const edges = (box) => ({ left: box.left, top: box.top, right: box.right, bottom: box.bottom });
  return {
    canvas: edges(document.getElementById("theme-backdrop").getBoundingClientRect()),
    rail: edges(document.querySelector(".rail").getBoundingClientRect()),
    deck: edges(document.querySelector("#player-dock > .deck").getBoundingClientRect()),
  };
});

test("live palettes animate and others hide the canvas with no timer", async () => {
  const page = await openPage(fixture, { width: 900, height: 600, preferences: { appearance: { palette: "aurora", paletteVersion: 2 } } });
  // The soft glows are drawn at an eighth of the window per side and scaled up.
  assert.deepEqual(await backdrop(page), { hidden: false, timers: 1, size: [113, 75] });
  assert.deepEqual((await layout(page)).canvas, { left: 0, top: 0, right: 900, bottom: 600 }, "the canvas still covers the window");
  // The pattern moves: the canvas is redrawn once it has moved a visible step.
  const first = await frame(page);
  await page.waitForFunction((before) => document.getElementById("theme-backdrop").toDataURL() !== before, first, { timeout: 5000 });

  for (const palette of ["carbon", "parchment"]) {
    await choosePalette(page, palette);
    assert.deepEqual(await backdrop(page), { hidden: true, timers: 0, size: [113, 75] }, palette);
  }
  for (const palette of ["wavelength", "afterglow", "orbit"]) {
    await choosePalette(page, palette);
    assert.equal((await backdrop(page)).timers, 1, palette);
  }
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("losing the focus stops the timer and shows the still frame", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "orbit", paletteVersion: 2 } } });
  // Playwright makes every page think it has the focus; turn that off so a
  // second page in front really takes it.
  const session = await page.context().newCDPSession(page);
  await session.send("Emulation.setFocusEmulationEnabled", { enabled: false });
  await page.waitForTimeout(200);
  const other = await page.context().newPage();
  await other.bringToFront();
  await page.waitForFunction(() => !document.hasFocus(), null, { timeout: 5000 });
  assert.deepEqual(await backdrop(page), { hidden: false, timers: 0, size: [1280, 760] });
  const still = await frame(page);
  await page.waitForTimeout(200);
  assert.equal(await frame(page), still);

  await page.bringToFront();
  await page.waitForFunction(() => document.hasFocus(), null, { timeout: 5000 });
  assert.equal((await backdrop(page)).timers, 1);
  await page.context().close();
});

test("reduced motion shows a still frame; reduced transparency hides the canvas", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "wavelength", paletteVersion: 2 } } });
  await page.click("#appearance");
  await page.check("#motion");
  assert.deepEqual(await backdrop(page), { hidden: false, timers: 0, size: [1280, 760] });
  await page.uncheck("#motion");
  assert.equal((await backdrop(page)).timers, 1);

  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.waitForFunction(() => window.__backdropTimers() === 0, null, { timeout: 5000 });
  assert.equal((await backdrop(page)).hidden, false);
  await page.emulateMedia({ reducedMotion: "no-preference" });
  await page.waitForFunction(() => window.__backdropTimers() === 1, null, { timeout: 5000 });

  const session = await page.context().newCDPSession(page);
  await session.send("Emulation.setEmulatedMedia", { features: [{ name: "prefers-reduced-transparency", value: "reduce" }] });
  await page.waitForFunction(() => document.getElementById("theme-backdrop").hidden, null, { timeout: 5000 });
  assert.equal((await backdrop(page)).timers, 0);
  await page.context().close();
});

test("resizing redraws at the new size at once", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "afterglow", paletteVersion: 2, reduce: true } } });
  await page.setViewportSize({ width: 700, height: 500 });
  await page.waitForFunction(() => document.getElementById("theme-backdrop").width === 88, null, { timeout: 5000 });
  assert.deepEqual(await backdrop(page), { hidden: false, timers: 0, size: [88, 63] });
  await page.context().close();
});

// The seen part of the window, beside the rail and above the deck.
async function seenPixels(page) {
  const { rail, deck } = await layout(page);
  const clip = { x: Math.ceil(rail.right), y: 0, width: Math.floor(900 - rail.right), height: Math.floor(deck.top) };
  return page.screenshot({ clip, animations: "disabled" });
}

test("drawn only where it shows, the backdrop looks as it does drawn under the whole window", async () => {
  const page = await openPage(fixture, { width: 900, height: 600, preferences: { appearance: { palette: "aurora", paletteVersion: 2, reduce: true } } });
  // The solid rail and deck hide the canvas's first columns and last rows,
  // which are not drawn but for two next to what is seen.
  const { x, width, height } = JSON.parse(await page.evaluate(() => document.getElementById("theme-backdrop").dataset.seen));
  assert.ok(x > 0 && x + width === 113 && height < 75, "only the seen part is drawn");
  const shown = await seenPixels(page);
  // A see-through rail and glass deck let the backdrop show everywhere: the
  // canvas covers the window again, and the part seen before is unchanged.
  await page.addStyleTag({ content: ".rail { background: transparent !important; }" });
  await page.evaluate(() => {
    const surface = document.getElementById("surface");
    surface.value = "frosted";
    surface.dispatchEvent(new Event("change"));
  });
  await page.waitForFunction(() => JSON.parse(document.getElementById("theme-backdrop").dataset.seen).height === 75,
    null, { timeout: 5000 });
  assert.deepEqual(JSON.parse(await page.evaluate(() => document.getElementById("theme-backdrop").dataset.seen)),
    { x: 0, y: 0, width: 113, height: 75 });
  await page.addStyleTag({ content: ".rail, #player-dock > .deck { visibility: hidden !important; }" });
  assert.ok(shown.equals(await seenPixels(page)), "the seen part of the backdrop is the same");
  await page.context().close();
});

test("an opaque view over the whole window stops the backdrop until it closes", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "aurora", paletteVersion: 2 } } });
  assert.equal((await backdrop(page)).timers, 1);
  await page.evaluate(() => document.getElementById("now-playing").showModal());
  await page.waitForFunction(() => document.getElementById("theme-backdrop").dataset.state === "covered", null, { timeout: 5000 });
  assert.equal((await backdrop(page)).timers, 0);
  await page.evaluate(() => document.getElementById("now-playing").close());
  await page.waitForFunction(() => document.getElementById("theme-backdrop").dataset.state === "animated", null, { timeout: 5000 });
  assert.equal((await backdrop(page)).timers, 1);
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

// Computed styles of the real page: the deck at its three widths, the top bar,
// glass surfaces and what overrides them, the narrow deck's urgent status,
// the motion rules and the `hidden` attribute.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openNowPlaying, openPage, startFixture } from "./appearance-page.mjs";

let fixture;
before(async () => { fixture = await startFixture(); });
after(async () => { await fixture?.close(); });

// A text counts as visible when it has a real box and is not clipped away.
const layout = (page) => page.evaluate(() => {
  const style = (selector) => getComputedStyle(document.querySelector(selector));
  const visible = (selector) => {
    const element = document.querySelector(selector);
    const box = element.getBoundingClientRect();
    return box.width > 1 && box.height > 1 && getComputedStyle(element).clipPath === "none";
  };
  const deck = style(".deck");
  return {
    deckColumns: deck.gridTemplateColumns.split(" ").length,
    deckRows: deck.gridTemplateAreas.split('" "').length,
    volumeWord: visible(".volume > span"),
    status: visible("#playback-status"),
    bodyColumns: style("body").gridTemplateColumns.split(" ").length,
    railDirection: style(".rail").flexDirection,
    railWidth: Math.round(document.querySelector(".rail").getBoundingClientRect().width),
    volumeRight: Math.round(document.querySelector(".volume").getBoundingClientRect().right),
    deckRight: Math.round(document.querySelector(".deck").getBoundingClientRect().right),
  };
});

test("the deck and window take their layout from the width", async () => {
  const cases = [
    { width: 761, deckColumns: 5, deckRows: 2, volumeWord: true, status: true, bodyColumns: 2, railDirection: "column", railWidth: 64 },
    { width: 760, deckColumns: 4, deckRows: 2, volumeWord: false, status: true, bodyColumns: 2, railDirection: "column", railWidth: 52 },
    { width: 576, deckColumns: 4, deckRows: 2, volumeWord: false, status: true, bodyColumns: 2, railDirection: "column", railWidth: 52 },
    { width: 575, deckColumns: 4, deckRows: 3, volumeWord: true, status: false, bodyColumns: 1, railDirection: "row", railWidth: 575 },
  ];
  const page = await openPage(fixture, { width: 1000 });
  for (const { width, ...expected } of cases) {
    await page.setViewportSize({ width, height: 700 });
    const actual = await layout(page);
    for (const [key, value] of Object.entries(expected)) assert.equal(actual[key], value, `${key} at ${width}px`);
  }
  // Wide: the volume sits at the right of the deck, before the queue button.
  await page.setViewportSize({ width: 761, height: 700 });
  const wide = await layout(page);
  assert.ok(wide.deckRight - wide.volumeRight < 80, "volume at the right");
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("a failed playback shows the status across the narrow deck in the accent", async () => {
  const page = await openPage(fixture, { width: 420, height: 700, preferences: { appearance: { palette: "cobalt", paletteVersion: 2 } } });
  const status = () => page.evaluate(() => {
    const element = document.getElementById("playback-status");
    const box = element.getBoundingClientRect();
    const deck = document.querySelector(".deck").getBoundingClientRect();
    return { width: Math.round(box.width), deckWidth: Math.round(deck.width), colour: getComputedStyle(element).color };
  });
  await page.evaluate(() => document.getElementById("playback-status").setAttribute("data-urgent", "true"));
  const urgent = await status();
  assert.ok(urgent.width > urgent.deckWidth - 40, `spans the deck: ${urgent.width} of ${urgent.deckWidth}`);
  assert.equal(urgent.colour, "rgb(157, 182, 255)");
  await page.evaluate(() => document.getElementById("playback-status").setAttribute("data-urgent", "false"));
  assert.ok((await status()).width <= 1, "hidden again once playback recovers");
  await page.context().close();
});

const deckSurface = (page) => page.evaluate(() => {
  const style = getComputedStyle(document.querySelector(".deck"));
  return { background: style.backgroundColor, filter: style.backdropFilter, shadow: style.boxShadow };
});

test("glass surfaces thin and blur the deck; the now-playing view and increased contrast make it opaque", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "carbon", paletteVersion: 2, surface: "frosted", opacity: 60, blur: 12 } } });
  // Carbon's panel #282727 at 60%.
  assert.deepEqual(await deckSurface(page), {
    background: "color(srgb 0.156863 0.152941 0.152941 / 0.6)",
    filter: "blur(12px) saturate(1.2)",
    shadow: "none",
  });

  await page.evaluate(() => { document.documentElement.dataset.surface = "liquid"; });
  const liquid = await deckSurface(page);
  assert.equal(liquid.filter, "blur(12px) saturate(1.2)");
  assert.match(liquid.shadow, /inset/);

  await page.evaluate(() => { document.documentElement.dataset.surface = "solid"; });
  assert.deepEqual(await deckSurface(page), { background: "rgb(40, 39, 39)", filter: "none", shadow: "none" });

  await page.evaluate(() => { document.documentElement.dataset.surface = "liquid"; });
  await page.emulateMedia({ contrast: "more" });
  assert.deepEqual(await deckSurface(page), { background: "rgb(20, 20, 20)", filter: "none", shadow: "none" });
  const line = await page.evaluate(() => getComputedStyle(document.querySelector(".deck")).borderTopColor);
  assert.equal(line, "color(srgb 0.980392 0.976471 0.968627 / 0.55)", "hairlines at 55% of ink #faf9f7");
  await page.emulateMedia({ contrast: "no-preference" });

  await openNowPlaying(page);
  assert.deepEqual(await deckSurface(page), { background: "rgb(20, 20, 20)", filter: "none", shadow: "none" });
  await page.context().close();
});

test("the now-playing view stacks Up next under the volume at 660px and less", async () => {
  const page = await openPage(fixture, { width: 1200, height: 800 });
  await openNowPlaying(page);
  const places = () => page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect();
    return { volume: box(".volume"), coming: box("#coming"), columns: getComputedStyle(document.querySelector("#now-playing .deck")).gridTemplateColumns.split(" ").length };
  });
  const wide = await places();
  assert.equal(wide.columns, 3);
  assert.ok(wide.coming.left > wide.volume.right, "Up next beside the player");
  await page.setViewportSize({ width: 660, height: 800 });
  const narrow = await places();
  assert.equal(narrow.columns, 1);
  assert.ok(narrow.coming.top >= narrow.volume.bottom, "Up next under the volume");
  assert.equal(await page.isVisible("#coming #show-queue span"), true, "the queue link shows its text");
  await page.context().close();
});

const transitions = (page) => page.evaluate(() => ({
  button: getComputedStyle(document.getElementById("add-music")).transitionDuration,
  overlay: getComputedStyle(document.querySelector(".expand-art")).transitionDuration,
}));

test("reduced motion and keyboard mode remove transitions", async () => {
  const page = await openPage(fixture);
  // A selected song gives the deck's cover its hover overlay, which fades.
  await page.click("#nav-library");
  await page.click("#tracks .track-row .pick");
  await page.waitForSelector(".expand-art", { state: "attached" });
  const moving = await transitions(page);
  assert.deepEqual(moving, { button: "0.14s, 0.14s, 0.14s", overlay: "0.12s" });
  const still = { button: "0s", overlay: "0s" };

  await page.evaluate(() => { document.documentElement.dataset.keyboard = "true"; });
  assert.deepEqual(await transitions(page), still, "keyboard mode");
  await page.mouse.click(5, 300);
  assert.deepEqual(await transitions(page), moving, "a pointer press brings transitions back");

  await page.evaluate(() => { document.documentElement.dataset.motion = "reduce"; });
  assert.deepEqual(await transitions(page), still, "Reduce motion");
  await page.evaluate(() => { document.documentElement.dataset.motion = ""; });

  await page.emulateMedia({ reducedMotion: "reduce" });
  assert.deepEqual(await transitions(page), still, "system reduced motion");
  await page.context().close();
});

test("hidden wins over display rules and only the library list numbers its rows", async () => {
  const page = await openPage(fixture);
  const display = await page.evaluate(() => {
    const featured = document.getElementById("featured");
    featured.hidden = true;
    const actions = document.querySelector(".library-actions");
    actions.hidden = true;
    return [getComputedStyle(featured).display, getComputedStyle(actions).display];
  });
  assert.deepEqual(display, ["none", "none"]);

  await page.waitForSelector("#home-library-tracks .track-row");
  await page.click("#nav-library");
  const numbers = await page.evaluate(() => ({
    library: [...document.querySelectorAll("#tracks .track-row")].map((row) => getComputedStyle(row, "::before").content),
    home: getComputedStyle(document.querySelector("#home-library-tracks .track-row"), "::before").content,
  }));
  assert.deepEqual(numbers.library, ["counter(row)", "counter(row)", "counter(row)"]);
  assert.equal(numbers.home, "none");
  await page.context().close();
});

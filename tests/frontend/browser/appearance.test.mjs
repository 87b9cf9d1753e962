// The "Appearance" settings on the real page: what applyAppearance writes on
// the root element, the palette picker with the "Previous palette" group, the
// dialog's controls and "Reset appearance".
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { openPage, rootStyle, startFixture, storedAppearance } from "./appearance-page.mjs";

let fixture;
before(async () => { fixture = await startFixture(); });
after(async () => { await fixture?.close(); });

const pickerGroups = (page) => page.$$eval("#palettes fieldset", (groups) => groups.map((group) => ({
  legend: group.querySelector("legend").textContent,
  buttons: [...group.querySelectorAll("button")].map((button) => ({
    palette: button.dataset.palette,
    name: button.textContent,
    pressed: button.getAttribute("aria-pressed"),
    dot: button.querySelector("i").style.background,
  })),
})));

const controls = (page) => page.evaluate(() => ({
  accent: document.getElementById("custom-accent").value,
  surface: document.getElementById("surface").value,
  opacity: [document.getElementById("opacity").value, document.getElementById("opacity").disabled],
  blur: [document.getElementById("blur").value, document.getElementById("blur").disabled],
  motion: document.getElementById("motion").checked,
}));

test("a palette saved by the earlier version loads with its own colours and a Previous palette group", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "studio" } } });
  assert.deepEqual(await rootStyle(page), {
    colorScheme: "dark",
    properties: {
      "--bg": "#1c1c1e", "--panel": "#262628", "--ink": "#f5f5f7", "--sub": "#b4b4ba",
      "--accent": "#ff453a", "--on-accent": "#000", "--glass": "70%", "--blur": "22px",
    },
    surface: "solid",
    motion: "",
  });
  const groups = await pickerGroups(page);
  assert.deepEqual(groups.map((group) => group.legend), ["Studio", "Live", "Originals", "Previous palette"]);
  assert.deepEqual(groups.map((group) => group.buttons.length), [8, 4, 6, 1]);
  assert.deepEqual(groups[3].buttons[0], { palette: "legacy-studio", name: "Charcoal & red", pressed: "true", dot: "rgb(255, 69, 58)" });
  assert.equal(groups.flatMap((group) => group.buttons).filter((button) => button.pressed === "true").length, 1);
  assert.deepEqual(groups[1].buttons.map((button) => button.name), ["Aurora", "Wavelength", "Afterglow", "Orbit"]);
  // Applying at start-up does not write the record back.
  assert.deepEqual(await storedAppearance(page), { palette: "studio" });
  assert.deepEqual(page.errors, []);
  await page.context().close();
});

test("legacy light palettes set a light scheme with the legacy text colours", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "legacy-daylight", paletteVersion: 2 } } });
  const style = await rootStyle(page);
  assert.equal(style.colorScheme, "light");
  assert.equal(style.properties["--ink"], "#22221c");
  assert.equal(style.properties["--on-accent"], "#fff");
  await page.context().close();
});

test("an unknown palette falls back to carbon without a Previous palette group", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "legacy-sunset", paletteVersion: 2 } } });
  assert.equal((await rootStyle(page)).properties["--bg"], "#141414");
  assert.deepEqual((await pickerGroups(page)).map((group) => group.legend), ["Studio", "Live", "Originals"]);
  assert.equal(await page.getAttribute('#palettes button[data-palette="carbon"]', "aria-pressed"), "true");
  await page.context().close();
});

test("choosing a palette drops a custom accent and saves at once", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "cobalt", paletteVersion: 2 } } });
  await page.click("#appearance");
  await page.fill("#custom-accent", "#3366cc");
  assert.equal((await rootStyle(page)).properties["--accent"], "#3366cc");
  assert.equal((await rootStyle(page)).properties["--on-accent"], "#fff");
  assert.equal((await storedAppearance(page)).accent, "#3366cc");

  await page.click('#palettes button[data-palette="saffron"]');
  const style = await rootStyle(page);
  assert.equal(style.properties["--bg"], "#1d1912");
  assert.equal(style.properties["--accent"], "#f3c15e");
  assert.equal((await controls(page)).accent, "#f3c15e", "the well shows the palette's accent");
  assert.deepEqual(await storedAppearance(page), {
    palette: "saffron", paletteVersion: 2, accent: "", surface: "solid", opacity: 70, blur: 22, reduce: false,
  });
  assert.equal(await page.getAttribute('#palettes button[data-palette="saffron"]', "aria-pressed"), "true");
  assert.equal(await page.getAttribute('#palettes button[data-palette="cobalt"]', "aria-pressed"), "false");
  await page.context().close();
});

test("a stored accent in capitals applies, an invalid one does not", async () => {
  for (const [accent, expected] of [["#33AA66", "#33AA66"], ["teal", "#80e7b7"]]) {
    const page = await openPage(fixture, { preferences: { appearance: { palette: "aurora", paletteVersion: 2, accent } } });
    assert.equal((await rootStyle(page)).properties["--accent"], expected, accent);
    assert.equal((await controls(page)).accent, expected.toLowerCase(), accent);
    await page.context().close();
  }
});

test("the glass sliders follow the surface and every control applies and saves", async () => {
  const page = await openPage(fixture, { preferences: { appearance: { palette: "orbit", paletteVersion: 2, opacity: 50, blur: 10 } } });
  await page.click("#appearance");
  assert.deepEqual(await controls(page), {
    accent: "#dac3f0", surface: "solid", opacity: ["50", true], blur: ["10", true], motion: false,
  });

  await page.selectOption("#surface", "frosted");
  assert.deepEqual((await controls(page)).opacity, ["50", false]);
  assert.equal((await rootStyle(page)).surface, "frosted");

  await page.fill("#opacity", "90");
  await page.fill("#blur", "30");
  await page.check("#motion");
  const style = await rootStyle(page);
  assert.equal(style.properties["--glass"], "90%");
  assert.equal(style.properties["--blur"], "30px");
  assert.equal(style.motion, "reduce");
  assert.deepEqual(await storedAppearance(page), {
    palette: "orbit", paletteVersion: 2, accent: "", surface: "frosted", opacity: 90, blur: 30, reduce: true,
  });
  await page.context().close();
});

test("Reset appearance restores the defaults but keeps the previous palette reachable for this page", async () => {
  const page = await openPage(fixture, {
    preferences: {
      appearance: { palette: "carbon", surface: "liquid", reduce: true, extra: "old" },
      floating: { enabled: false, edge: "left" },
    },
  });
  await page.click("#appearance");
  assert.equal(await page.getAttribute('#palettes button[data-palette="legacy-carbon"]', "aria-pressed"), "true");
  assert.equal((await rootStyle(page)).properties["--accent"], "#dddeda", "legacy Carbon, not the current one");

  await page.click("#reset");
  const style = await rootStyle(page);
  assert.equal(style.properties["--accent"], "#ff776d");
  assert.equal(style.surface, "solid");
  assert.equal(style.motion, "");
  assert.deepEqual(await storedAppearance(page), {
    palette: "carbon", paletteVersion: 2, accent: "", surface: "solid", opacity: 70, blur: 22, reduce: false,
  });
  assert.equal(await page.inputValue("#floating-edge"), "left", "floating-player settings are not appearance");
  assert.equal(await page.isChecked("#floating-player"), false);

  // The Previous palette button stays for this page's life and still works.
  await page.click('#palettes button[data-palette="legacy-carbon"]');
  assert.equal((await rootStyle(page)).properties["--accent"], "#dddeda");
  await page.click('#palettes button[data-palette="carbon"]');

  // After a reload the record holds the current carbon: no group any more.
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll("#palettes button").length > 0);
  assert.deepEqual((await pickerGroups(page)).map((group) => group.legend), ["Studio", "Live", "Originals"]);
  await page.context().close();
});

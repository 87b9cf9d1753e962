// The appearance record's pure rules: text on the accent, loading and
// migration of palettes saved by the earlier version, and what a record
// resolves to on the page.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  defaults,
  families,
  legacyColours,
  lightPalettes,
  loadAppearance,
  palettes,
  resolveAppearance,
  textContrast,
} from "../../../frontend/js/pure/appearance-model.js";

const properties = (look) => Object.fromEntries(look.properties);

test("textContrast picks black from luminance 0.175 up", () => {
  const cases = [
    ["#747474", "#fff"],
    ["#757575", "#000"],
    ["#ffffff", "#000"],
    ["#FFFFFF", "#000"],
    ["#000000", "#fff"],
  ];
  for (const [colour, expected] of cases) assert.equal(textContrast(colour), expected, colour);
});

test("every palette's accent text matches its lightness", () => {
  // Light palettes have dark accents (white text), dark palettes light ones.
  for (const [id, entry] of Object.entries(palettes)) {
    assert.equal(textContrast(entry.accent), lightPalettes.has(id) ? "#fff" : "#000", id);
  }
  for (const [id, entry] of Object.entries(legacyColours)) {
    assert.equal(textContrast(entry.accent), lightPalettes.has(`legacy-${id}`) ? "#fff" : "#000", id);
  }
});

test("the families list all 18 palettes once, in picker order", () => {
  assert.deepEqual(families.map((family) => family.name), ["Studio", "Live", "Originals"]);
  const members = families.flatMap((family) => family.members);
  assert.deepEqual([...members].sort(), Object.keys(palettes).sort());
  assert.equal(new Set(members).size, 18);
});

test("loading migrates palettes of the earlier version", () => {
  const cases = [
    { name: "studio without version", saved: { palette: "studio" }, palette: "legacy-studio", savedLegacy: "studio" },
    { name: "carbon without version", saved: { palette: "carbon" }, palette: "legacy-carbon", savedLegacy: "carbon" },
    { name: "ember without version", saved: { palette: "ember" }, palette: "legacy-ember", savedLegacy: "ember" },
    { name: "ocean with version 0", saved: { palette: "ocean", paletteVersion: 0 }, palette: "legacy-ocean", savedLegacy: "ocean", version: 0 },
    { name: "midnight without version", saved: { palette: "midnight" }, palette: "legacy-midnight", savedLegacy: "midnight" },
    { name: "cloud without version", saved: { palette: "cloud" }, palette: "legacy-cloud", savedLegacy: "cloud" },
    { name: "neither palette nor version", saved: { accent: "#123456" }, palette: "legacy-carbon", savedLegacy: "carbon" },
    { name: "aurora without version", saved: { palette: "aurora" }, palette: "aurora", savedLegacy: "" },
    { name: "legacy-carbon with version 2", saved: { palette: "legacy-carbon", paletteVersion: 2 }, palette: "legacy-carbon", savedLegacy: "carbon" },
    { name: "unknown legacy name", saved: { palette: "legacy-sunset", paletteVersion: 2 }, palette: "legacy-sunset", savedLegacy: "sunset" },
    { name: "current carbon with version 2", saved: { palette: "carbon", paletteVersion: 2 }, palette: "carbon", savedLegacy: "" },
    { name: "no stored sub-record", saved: undefined, palette: "carbon", savedLegacy: "" },
    { name: "a sub-record that is not an object", saved: "carbon", palette: "carbon", savedLegacy: "" },
    { name: "a prototype key as palette", saved: { palette: "constructor" }, palette: "constructor", savedLegacy: "" },
  ];
  for (const entry of cases) {
    const { appearance, savedLegacy } = loadAppearance(entry.saved);
    assert.equal(appearance.palette, entry.palette, entry.name);
    assert.equal(savedLegacy, entry.savedLegacy, entry.name);
    assert.equal(appearance.paletteVersion, entry.version ?? 2, entry.name);
  }
});

test("loading keeps stored keys and fills the rest from the defaults", () => {
  const saved = { palette: "orbit", paletteVersion: 2, opacity: 40, extra: "kept" };
  const { appearance } = loadAppearance(saved);
  assert.deepEqual(appearance, { ...defaults, palette: "orbit", opacity: 40, extra: "kept" });
  assert.notEqual(appearance, saved, "the stored record is not shared");
  assert.equal(Object.isFrozen(loadAppearance(undefined).appearance), false);
});

test("a migrated legacy palette resolves to its own colours", () => {
  const { appearance, savedLegacy } = loadAppearance({ palette: "studio" });
  const look = resolveAppearance(appearance, savedLegacy);
  assert.equal(look.palette, "legacy-studio");
  assert.equal(look.light, false);
  assert.deepEqual(look.properties, [
    ["--bg", "#1c1c1e"],
    ["--panel", "#262628"],
    ["--ink", "#f5f5f7"],
    ["--sub", "#b4b4ba"],
    ["--accent", "#ff453a"],
    ["--on-accent", "#000"],
    ["--glass", "70%"],
    ["--blur", "22px"],
  ]);
});

test("legacy light palettes are light and keep their own text colours", () => {
  for (const id of ["cloud", "daylight"]) {
    const look = resolveAppearance({ ...defaults, palette: `legacy-${id}` }, id);
    assert.equal(look.light, true, id);
    assert.equal(properties(look)["--ink"], legacyColours[id].ink, id);
    assert.equal(properties(look)["--sub"], legacyColours[id].sub, id);
    assert.equal(properties(look)["--on-accent"], "#fff", id);
  }
});

test("current palettes take the fixed text pair of their lightness", () => {
  const light = properties(resolveAppearance({ ...defaults, palette: "parchment" }, ""));
  assert.equal(light["--ink"], "#171714");
  assert.equal(light["--sub"], "#48504a");
  const dark = properties(resolveAppearance({ ...defaults, palette: "cobalt" }, ""));
  assert.equal(dark["--ink"], "#faf9f7");
  assert.equal(dark["--sub"], "#bfbdba");
  assert.equal(dark["--bg"], "#101525");
});

test("palettes that cannot be shown fall back to carbon", () => {
  const cases = [
    ["an unknown id", "sunset", ""],
    ["a legacy value whose rest is not a legacy id", "legacy-sunset", "sunset"],
    ["a legacy value other than the one saved at load", "legacy-ember", "carbon"],
    ["a non-string", 7, ""],
    ["a prototype key", "constructor", ""],
  ];
  for (const [name, palette, savedLegacy] of cases) {
    const look = resolveAppearance({ ...defaults, palette }, savedLegacy);
    assert.equal(look.palette, "carbon", name);
    assert.equal(properties(look)["--bg"], "#141414", name);
  }
});

test("only a six-digit hex accent replaces the palette's accent", () => {
  const cases = [
    ["#3366CC", "#3366CC", "#fff"],
    ["#ffee00", "#ffee00", "#000"],
    ["red", "#80e7b7", "#000"],
    ["#36c", "#80e7b7", "#000"],
    ["#3366cc00", "#80e7b7", "#000"],
    [null, "#80e7b7", "#000"],
  ];
  for (const [stored, accent, onAccent] of cases) {
    const look = resolveAppearance({ ...defaults, palette: "aurora", accent: stored }, "");
    assert.equal(look.accent, accent, String(stored));
    assert.equal(properties(look)["--accent"], accent, String(stored));
    assert.equal(properties(look)["--on-accent"], onAccent, String(stored));
  }
});

test("glass opacity and blur are written with their units", () => {
  const look = properties(resolveAppearance({ ...defaults, opacity: 35, blur: 0 }, ""));
  assert.equal(look["--glass"], "35%");
  assert.equal(look["--blur"], "0px");
});

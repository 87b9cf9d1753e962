import { test } from "node:test";
import assert from "node:assert/strict";
import {
  defaultPlaybackSettings, equalizerPresets, hostSettingsText, presetOf, readPlaybackSettings, withPreset,
} from "../../../frontend/js/pure/playback-settings.js";

test("a saved record is read field by field: unusable fields keep their defaults, numbers their range", () => {
  const defaults = defaultPlaybackSettings();
  for (const record of [null, "text", [], 7]) assert.deepEqual(readPlaybackSettings(record), defaults);

  const read = readPlaybackSettings({
    gapless: "no", normalisation: "loud", preAmp: "4", crossfade: 0.4,
    equalizer: { enabled: 1, preAmp: null, bands: [1, 2, 3] },
  });
  assert.deepEqual(read, defaults, "wrong types, unknown modes, a crossfade under a second and short band lists change nothing");

  const clamped = readPlaybackSettings({
    gapless: false, normalisation: "automatic", preAmp: -9, crossfade: 30,
    equalizer: { enabled: true, preAmp: 20, bands: [30, -30, "x", 1, 2, 3, 4, 5, 6, Number.NaN], preset: "rock" },
  });
  assert.equal(clamped.gapless, false);
  assert.equal(clamped.normalisation, "automatic");
  assert.equal(clamped.preAmp, -6);
  assert.equal(clamped.crossfade, 12);
  assert.equal(clamped.equalizer.preAmp, 12);
  assert.deepEqual(clamped.equalizer.bands, [12, -12, 0, 1, 2, 3, 4, 5, 6, 0]);
  assert.equal(clamped.equalizer.preset, "custom", "a preset name whose bands were changed is not believed");
  assert.equal(readPlaybackSettings({ crossfade: 2.6 }).crossfade, 3, "whole seconds");
});

test("every preset is its own, and a chosen one survives saving and reading", () => {
  const names = Object.values(equalizerPresets).map((preset) => preset.name);
  assert.deepEqual(names, ["Flat", "Bass boost", "Treble boost", "Vocal", "Classical", "Rock", "Electronic", "Loudness"]);
  for (const key of Object.keys(equalizerPresets)) {
    const equalizer = withPreset({ ...defaultPlaybackSettings().equalizer, enabled: true }, key);
    assert.equal(presetOf(equalizer), key, key);
    const saved = JSON.parse(JSON.stringify({ equalizer }));
    assert.equal(readPlaybackSettings(saved).equalizer.preset, key, key);
    // The preset's own pre-amp takes back most of its boost: at most 3 dB above flat.
    assert.ok(Math.max(...equalizer.bands) + equalizer.preAmp <= 3, key);
  }
});

test("the host hears whether songs are evened out, not how the page chooses each song's gain", () => {
  const settings = readPlaybackSettings({ normalisation: "automatic", preAmp: 1.5, crossfade: 4 });
  assert.deepEqual(JSON.parse(hostSettingsText(settings)), {
    gapless: true, normalisation: "track", preAmp: 1.5, crossfade: 4,
    equalizer: { enabled: false, preAmp: 0, bands: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] },
  });
  assert.equal(JSON.parse(hostSettingsText(defaultPlaybackSettings())).normalisation, "off");
});

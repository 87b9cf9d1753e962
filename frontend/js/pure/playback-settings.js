// The listener's playback settings (Settings → "Playback"): gapless,
// loudness normalisation and its pre-amp, crossfade, and the ten-band
// equalizer with its presets. Kept in a local-storage record of their own,
// sent whole to the host's player at start and on every change.

export const playbackSettingsKey = "orvina.desktop.playback.v1";

export const normalisationModes = ["off", "track", "album", "automatic"];
export const preAmpLimit = 6;
export const crossfadeLongest = 12;
export const equalizerLimit = 12;
// The bands' centres in hertz and the labels the sliders carry.
export const equalizerBands = [31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000];
export const equalizerLabels = ["31", "62", "125", "250", "500", "1k", "2k", "4k", "8k", "16k"];

// Each preset's bands in dB, and the pre-amp that keeps its boosts from clipping.
export const equalizerPresets = {
  flat: { name: "Flat", preAmp: 0, bands: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0] },
  bass: { name: "Bass boost", preAmp: -4, bands: [7, 6, 4, 2, 0, 0, 0, 0, 0, 0] },
  treble: { name: "Treble boost", preAmp: -4, bands: [0, 0, 0, 0, 0, 1, 2, 4, 6, 7] },
  vocal: { name: "Vocal", preAmp: -2, bands: [-3, -2, -1, 1, 3, 4, 3, 1, 0, -2] },
  classical: { name: "Classical", preAmp: 0, bands: [0, 0, 0, 0, 0, 0, -2, -3, -3, -4] },
  rock: { name: "Rock", preAmp: -3, bands: [5, 3, -2, -3, -1, 1, 3, 4, 4, 4] },
  electronic: { name: "Electronic", preAmp: -3, bands: [5, 4, 1, 0, -2, 2, 1, 2, 4, 5] },
  loudness: { name: "Loudness", preAmp: -4, bands: [6, 4, 2, 0, 0, 0, 0, 2, 4, 5] },
};

export function defaultPlaybackSettings() {
  return {
    gapless: true,
    normalisation: "off",
    preAmp: 0,
    crossfade: 0,
    equalizer: { enabled: false, preset: "flat", preAmp: 0, bands: [...equalizerPresets.flat.bands] },
  };
}

function isRecord(value) {
  return Boolean(value) && typeof value === "object" && !Array.isArray(value);
}

function clampedNumber(value, low, high, fallback) {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  return Math.min(high, Math.max(low, value));
}

// The saved record, each field checked on its own: an unusable field keeps
// its default, numbers are brought into their range, a crossfade below a
// second is off.
export function readPlaybackSettings(value) {
  const settings = defaultPlaybackSettings();
  if (!isRecord(value)) return settings;
  if (typeof value.gapless === "boolean") settings.gapless = value.gapless;
  if (normalisationModes.includes(value.normalisation)) settings.normalisation = value.normalisation;
  settings.preAmp = clampedNumber(value.preAmp, -preAmpLimit, preAmpLimit, 0);
  const crossfade = clampedNumber(value.crossfade, 0, crossfadeLongest, 0);
  settings.crossfade = crossfade < 1 ? 0 : Math.round(crossfade);
  const equalizer = isRecord(value.equalizer) ? value.equalizer : {};
  if (typeof equalizer.enabled === "boolean") settings.equalizer.enabled = equalizer.enabled;
  settings.equalizer.preAmp = clampedNumber(equalizer.preAmp, -equalizerLimit, equalizerLimit, 0);
  if (Array.isArray(equalizer.bands) && equalizer.bands.length === equalizerBands.length) {
    settings.equalizer.bands = equalizer.bands.map((gain) => clampedNumber(gain, -equalizerLimit, equalizerLimit, 0));
  }
  settings.equalizer.preset = presetOf(settings.equalizer, equalizer.preset);
  return settings;
}

// The preset whose bands and pre-amp the equalizer holds, else "custom".
export function presetOf(equalizer, saved) {
  const matches = (key) => {
    const preset = equalizerPresets[key];
    return preset.preAmp === equalizer.preAmp && preset.bands.every((gain, index) => gain === equalizer.bands[index]);
  };
  if (typeof saved === "string" && equalizerPresets[saved] && matches(saved)) return saved;
  return Object.keys(equalizerPresets).find(matches) ?? "custom";
}

// The equalizer with a preset chosen: its bands and its pre-amp.
export function withPreset(equalizer, key) {
  const preset = equalizerPresets[key];
  if (!preset) return equalizer;
  return { ...equalizer, preset: key, preAmp: preset.preAmp, bands: [...preset.bands] };
}

// What the host's PlayerSettings takes, as JSON text. The host hears only
// whether songs are normalised: which gain (the song's or its album's) each
// song takes is chosen by the page and sent with it.
export function hostSettingsText(settings) {
  return JSON.stringify({
    gapless: settings.gapless,
    normalisation: settings.normalisation === "off" ? "off" : "track",
    preAmp: settings.preAmp,
    crossfade: settings.crossfade,
    equalizer: { enabled: settings.equalizer.enabled, preAmp: settings.equalizer.preAmp, bands: settings.equalizer.bands },
  });
}

// The "Playback" section of the settings dialog: gapless playback, how
// loudness is evened out and its pre-amp, the crossfade's length and the
// equalizer with its presets, pre-amp and ten bands. Every change applies at
// once (model/playback-settings.js saves it and tells the host's player).
import { byId, element } from "../platform/dom.js";
import { playsInHost } from "../platform/player.js";
import {
  equalizerBands, equalizerLabels, equalizerPresets, presetOf, withPreset,
} from "../pure/playback-settings.js";
import { state } from "../model/state.js";
import { setPlaybackSettings } from "../model/playback-settings.js";

function decibels(value) {
  const rounded = Math.round(value * 10) / 10;
  return `${rounded > 0 ? "+" : rounded < 0 ? "−" : ""}${Math.abs(rounded)} dB`;
}

function crossfadeText(seconds) {
  return seconds > 0 ? `${seconds} s` : "Off";
}

function bandInput(index) {
  return byId(`equalizer-band-${index}`);
}

function buildBands() {
  const holder = byId("equalizer-bands");
  if (!holder || holder.childElementCount > 0) return;
  equalizerBands.forEach((frequency, index) => {
    const label = element("label");
    const input = element("input");
    input.type = "range";
    input.id = `equalizer-band-${index}`;
    input.min = "-12";
    input.max = "12";
    input.step = "0.5";
    input.value = "0";
    input.dataset.band = String(index);
    input.setAttribute("aria-label", `${equalizerLabels[index]}Hz`);
    const slider = element("span", "band-slider");
    slider.append(input);
    label.append(slider, element("span", "", equalizerLabels[index]));
    label.title = `${frequency} Hz`;
    holder.append(label);
  });
  const preset = byId("equalizer-preset");
  if (preset && preset.options.length === 0) {
    for (const [key, value] of Object.entries(equalizerPresets)) preset.append(new Option(value.name, key));
    preset.append(new Option("Custom", "custom"));
  }
}

// Shows the settings as they are.
export function renderPlaybackSettings() {
  const settings = state.playbackSettings;
  if (!settings || !byId("playback-settings")) return;
  buildBands();
  byId("playback-gapless").checked = settings.gapless;
  byId("playback-normalisation").value = settings.normalisation;
  byId("playback-preamp").value = String(settings.preAmp);
  byId("playback-preamp").disabled = settings.normalisation === "off";
  byId("playback-preamp-value").textContent = decibels(settings.preAmp);
  byId("playback-crossfade").value = String(settings.crossfade);
  byId("playback-crossfade-value").textContent = crossfadeText(settings.crossfade);
  const equalizer = settings.equalizer;
  byId("equalizer-enabled").checked = equalizer.enabled;
  byId("equalizer-preset").value = equalizer.preset;
  byId("equalizer-preamp").value = String(equalizer.preAmp);
  byId("equalizer-preamp-value").textContent = decibels(equalizer.preAmp);
  byId("equalizer-bands").setAttribute("aria-disabled", String(!equalizer.enabled));
  equalizer.bands.forEach((gain, index) => {
    const input = bandInput(index);
    input.value = String(gain);
    input.setAttribute("aria-valuetext", decibels(gain));
  });
  // In a plain browser the page's own audio element plays: none of this applies there.
  byId("playback-settings").hidden = !playsInHost();
}

function change(edit) {
  const settings = structuredClone(state.playbackSettings);
  edit(settings);
  setPlaybackSettings(settings);
}

function changeEqualizer(edit) {
  change((settings) => {
    edit(settings.equalizer);
    settings.equalizer.preset = presetOf(settings.equalizer);
  });
}

export function wirePlaybackSettings() {
  if (!byId("playback-settings")) return;
  buildBands();
  byId("playback-gapless").addEventListener("change", (event) => change((settings) => {
    settings.gapless = event.target.checked;
  }));
  byId("playback-normalisation").addEventListener("change", (event) => change((settings) => {
    settings.normalisation = event.target.value;
  }));
  byId("playback-preamp").addEventListener("input", (event) => change((settings) => {
    settings.preAmp = Number(event.target.value);
  }));
  byId("playback-crossfade").addEventListener("input", (event) => change((settings) => {
    settings.crossfade = Number(event.target.value);
  }));
  byId("equalizer-enabled").addEventListener("change", (event) => changeEqualizer((equalizer) => {
    equalizer.enabled = event.target.checked;
  }));
  byId("equalizer-preset").addEventListener("change", (event) => {
    if (event.target.value === "custom") return;
    change((settings) => {
      settings.equalizer = { ...withPreset(settings.equalizer, event.target.value), enabled: true };
    });
  });
  byId("equalizer-preamp").addEventListener("input", (event) => changeEqualizer((equalizer) => {
    equalizer.preAmp = Number(event.target.value);
  }));
  byId("equalizer-bands").addEventListener("input", (event) => {
    const index = Number(event.target.dataset.band);
    if (!Number.isInteger(index)) return;
    changeEqualizer((equalizer) => {
      equalizer.bands[index] = Number(event.target.value);
    });
  });
}

// Appearance settings: applies the record to the root element, builds the
// palette picker and wires the controls of the "Appearance" dialog. The
// tables and the colour rules live in pure/appearance-model.js.
import { state } from "../model/state.js";
import { savePreferences } from "../model/storage.js";
import { bridge } from "../platform/bridge.js";
import {
  defaults,
  families,
  isLegacyId,
  legacyColours,
  legacyPrefix,
  palettes,
  resolveAppearance,
} from "../pure/appearance-model.js";

function element(id) {
  return document.getElementById(id);
}

// Writes the record onto the root element, restarts or stops the backdrop,
// brings the dialog in line and, unless told otherwise, saves it.
export function applyAppearance(persist = true) {
  const appearance = state.appearance;
  const look = resolveAppearance(appearance, state.savedLegacy);
  // An unknown palette is corrected in the record too, so the next write
  // stores a value that loads again.
  appearance.palette = look.palette;
  const reduce = Boolean(appearance.reduce);

  const root = document.documentElement;
  root.style.colorScheme = look.light ? "light" : "dark";
  for (const [name, value] of look.properties) root.style.setProperty(name, value);
  root.dataset.surface = String(appearance.surface);
  root.dataset.motion = reduce ? "reduce" : "";

  // The backdrop script is a separate classic script; the page still works
  // without it.
  if (typeof globalThis.updateThemeBackdrop === "function") {
    globalThis.updateThemeBackdrop(look.palette, look.accent, reduce);
  }

  const picker = element("palettes");
  if (picker) {
    for (const button of picker.querySelectorAll("button")) {
      button.setAttribute("aria-pressed", button.dataset.palette === look.palette ? "true" : "false");
    }
  }
  syncControls(appearance, look.accent);
  reportLook(look);
  if (persist) savePreferences();
}

let reportedLook = "";

// The host keeps the palette's colours so that the next start paints the
// window and the page's first frame in them. Sent only when they change.
function reportLook(look) {
  const desktop = bridge();
  if (!desktop || typeof desktop.ReportLook !== "function") return;
  const colours = Object.fromEntries(look.properties.filter(([, value]) => /^#[0-9a-f]{6}$/i.test(value)));
  const text = JSON.stringify({ light: look.light, colours });
  if (text === reportedLook) return;
  reportedLook = text;
  Promise.resolve()
    .then(() => desktop.ReportLook(text))
    .catch(() => {
      reportedLook = "";
    });
}

function syncControls(appearance, accent) {
  const accentWell = element("custom-accent");
  if (accentWell) accentWell.value = accent.toLowerCase();
  const surface = element("surface");
  if (surface) surface.value = String(appearance.surface);
  // Glass settings mean nothing on a solid deck; they keep showing their
  // values so switching to glass brings them back unchanged.
  const glassOff = appearance.surface === "solid";
  for (const id of ["opacity", "blur"]) {
    const slider = element(id);
    if (!slider) continue;
    slider.value = String(appearance[id]);
    slider.disabled = glassOff;
  }
  const motion = element("motion");
  if (motion) motion.checked = Boolean(appearance.reduce);
}

// Adds one family to the picker: a fieldset with its legend and a grid that
// the palette buttons go into.
export function paletteGroup(name) {
  const fieldset = document.createElement("fieldset");
  const legend = document.createElement("legend");
  legend.textContent = name;
  const grid = document.createElement("div");
  grid.className = "palettes";
  fieldset.append(legend, grid);
  element("palettes").append(fieldset);
  return grid;
}

export function addPaletteButton(group, palette, name, accent) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "quiet";
  button.dataset.palette = palette;
  const dot = document.createElement("i");
  dot.style.background = accent;
  button.append(dot, document.createTextNode(name));
  button.addEventListener("click", () => {
    // Choosing a palette always drops a custom accent.
    state.appearance.palette = palette;
    state.appearance.accent = "";
    applyAppearance();
  });
  group.append(button);
  return button;
}

export function buildPalettePicker() {
  const container = element("palettes");
  if (!container) return;
  container.replaceChildren();
  for (const family of families) {
    const grid = paletteGroup(family.name);
    for (const id of family.members) addPaletteButton(grid, id, palettes[id].name, palettes[id].accent);
  }
  // The earlier version's palette stays reachable for the whole page life,
  // also after the listener picked another one or reset.
  if (isLegacyId(state.savedLegacy)) {
    const previous = legacyColours[state.savedLegacy];
    const grid = paletteGroup("Previous palette");
    addPaletteButton(grid, legacyPrefix + state.savedLegacy, previous.name, previous.accent);
  }
}

function onEvent(id, type, change) {
  const control = element(id);
  if (!control) return;
  control.addEventListener(type, () => {
    change(control);
    applyAppearance();
  });
}

export function wireAppearance() {
  onEvent("custom-accent", "input", (control) => { state.appearance.accent = control.value; });
  onEvent("surface", "change", (control) => { state.appearance.surface = control.value; });
  onEvent("opacity", "input", (control) => { state.appearance.opacity = Number(control.value); });
  onEvent("blur", "input", (control) => { state.appearance.blur = Number(control.value); });
  onEvent("motion", "change", (control) => { state.appearance.reduce = control.checked; });
  // Reset replaces the whole record, dropping keys a stored record carried;
  // the floating-player settings in the same dialog are not part of it.
  onEvent("reset", "click", () => { state.appearance = { ...defaults }; });
}

// The appearance record, its palette tables and the rules that turn a record
// into colours. Nothing here touches the document, so Node tests import it
// directly; views/appearance.js applies the result to the page.

export const defaults = Object.freeze({
  palette: "carbon",
  paletteVersion: 2,
  accent: "",
  surface: "solid",
  opacity: 70,
  blur: 22,
  reduce: false,
});

function palette(name, background, panel, accent) {
  return Object.freeze({ name, background, panel, accent });
}

// The current palettes. They carry no text colours: ink and sub follow from
// whether the palette is light.
export const palettes = Object.freeze({
  carbon: palette("Carbon", "#141414", "#282727", "#ff776d"),
  oxide: palette("Oxide", "#201413", "#382320", "#ff9b77"),
  parchment: palette("Parchment", "#f4eedf", "#e6ddca", "#784128"),
  alpine: palette("Alpine", "#ecf1e8", "#dbe4d8", "#265641"),
  cobalt: palette("Cobalt", "#101525", "#222d50", "#9db6ff"),
  saffron: palette("Saffron", "#1d1912", "#322b1d", "#f3c15e"),
  rose: palette("Rosewood", "#23151d", "#3d2533", "#f4abc4"),
  lagoon: palette("Lagoon", "#0b2023", "#163538", "#77decd"),
  aurora: palette("Aurora", "#0d1b1b", "#1c3433", "#80e7b7"),
  wavelength: palette("Wavelength", "#151723", "#272b41", "#aeb8ff"),
  afterglow: palette("Afterglow", "#241721", "#402733", "#ffae88"),
  orbit: palette("Orbit", "#1c1921", "#322d3b", "#dac3f0"),
  tessary: palette("Orvina Dark", "#0b1110", "#1a231c", "#38db7b"),
  midnight: palette("Midnight", "#101625", "#212e45", "#a5c0ff"),
  ocean: palette("Deep Ocean", "#0b1a20", "#1a343d", "#83e9de"),
  violet: palette("After Hours", "#191324", "#31223e", "#e0c4ff"),
  ember: palette("Ember", "#1c1310", "#37261e", "#ffbb94"),
  cloud: palette("Cloud", "#f2f6fa", "#e0eaf2", "#244d86"),
});

function legacy(name, background, panel, ink, sub, accent) {
  return Object.freeze({ name, background, panel, ink, sub, accent });
}

// Palettes of the earlier palette version, kept with their own text colours so
// that a listener who chose one keeps exactly what they saw.
export const legacyColours = Object.freeze({
  studio: legacy("Charcoal & red", "#1c1c1e", "#262628", "#f5f5f7", "#b4b4ba", "#ff453a"),
  indigo: legacy("Indigo", "#171a24", "#222838", "#f5f5f8", "#adb5cc", "#a8baff"),
  carbon: legacy("Carbon", "#151515", "#262626", "#fafafa", "#bdbdbd", "#dddeda"),
  ember: legacy("Ember", "#211711", "#35261e", "#fff7ef", "#d5beb0", "#ffba8f"),
  ocean: legacy("Deep Ocean", "#102027", "#1c343d", "#eefbff", "#b4ced6", "#77dbc9"),
  midnight: legacy("Midnight", "#161423", "#29233c", "#faf4ff", "#c7b8d4", "#dec2ff"),
  cloud: legacy("Cloud", "#edf1f8", "#fafbff", "#151b2a", "#475671", "#245594"),
  daylight: legacy("Daylight", "#f2efe8", "#fcfaf6", "#22221c", "#58574e", "#3b684d"),
});

export const families = Object.freeze([
  Object.freeze({ name: "Studio", members: Object.freeze(["carbon", "oxide", "parchment", "alpine", "cobalt", "saffron", "rose", "lagoon"]) }),
  Object.freeze({ name: "Live", members: Object.freeze(["aurora", "wavelength", "afterglow", "orbit"]) }),
  Object.freeze({ name: "Originals", members: Object.freeze(["tessary", "midnight", "ocean", "violet", "ember", "cloud"]) }),
]);

// Looked up by the full palette value, so a legacy palette is light only under
// its "legacy-" name.
export const lightPalettes = new Set(["parchment", "alpine", "cloud", "legacy-cloud", "legacy-daylight"]);

export const legacyPrefix = "legacy-";

const schemeText = Object.freeze({
  light: Object.freeze({ ink: "#171714", sub: "#48504a" }),
  dark: Object.freeze({ ink: "#faf9f7", sub: "#bfbdba" }),
});

// Own keys only: a stored palette such as "constructor" must not find
// something on the prototype chain.
export function isPaletteId(value) {
  return typeof value === "string" && Object.hasOwn(palettes, value);
}

export function isLegacyId(value) {
  return typeof value === "string" && Object.hasOwn(legacyColours, value);
}

export function isHexColour(value) {
  return typeof value === "string" && /^#[0-9a-f]{6}$/i.test(value);
}

function linearChannel(pair) {
  const channel = parseInt(pair, 16) / 255;
  return channel <= 0.04045 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
}

// Black or white text for a "#rrggbb" background. The threshold is 0.175 rather
// than the textbook 0.179 so that mid-grey accents such as #757575 get black.
export function textContrast(hex) {
  const red = linearChannel(hex.slice(1, 3));
  const green = linearChannel(hex.slice(3, 5));
  const blue = linearChannel(hex.slice(5, 7));
  const luminance = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
  return luminance >= 0.175 ? "#000" : "#fff";
}

// Builds the live record from the stored sub-record and migrates palettes of
// the earlier version, whose ids overlap the current ones ("carbon" meant other
// colours then). `savedLegacy` is fixed for the page's life: it keeps the
// "Previous palette" choice reachable after the listener moves away from it.
export function loadAppearance(savedSubRecord) {
  const stored = savedSubRecord && typeof savedSubRecord === "object" && !Array.isArray(savedSubRecord)
    ? savedSubRecord
    : null;
  const appearance = { ...defaults, ...(stored ?? {}) };
  if (stored && !stored.paletteVersion && isLegacyId(appearance.palette)) {
    appearance.palette = legacyPrefix + appearance.palette;
  }
  const savedLegacy = typeof appearance.palette === "string" && appearance.palette.startsWith(legacyPrefix)
    ? appearance.palette.slice(legacyPrefix.length)
    : "";
  return { appearance, savedLegacy };
}

// Everything the page needs to show a record: the palette value it really
// uses (an unknown one becomes the default), the colour scheme and the custom
// properties in the order they are written.
export function resolveAppearance(appearance, savedLegacy) {
  let paletteValue = appearance.palette;
  let colours;
  if (isLegacyId(savedLegacy) && paletteValue === legacyPrefix + savedLegacy) {
    colours = legacyColours[savedLegacy];
  } else {
    if (!isPaletteId(paletteValue)) paletteValue = defaults.palette;
    colours = palettes[paletteValue];
  }
  const light = lightPalettes.has(paletteValue);
  const text = colours.ink ? colours : schemeText[light ? "light" : "dark"];
  const accent = isHexColour(appearance.accent) ? appearance.accent : colours.accent;
  return {
    palette: paletteValue,
    light,
    accent,
    properties: [
      ["--bg", colours.background],
      ["--panel", colours.panel],
      ["--ink", text.ink],
      ["--sub", text.sub],
      ["--accent", accent],
      ["--on-accent", textContrast(accent)],
      ["--glass", `${appearance.opacity}%`],
      ["--blur", `${appearance.blur}px`],
    ],
  };
}

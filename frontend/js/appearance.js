// Appearance model and settings (placeholder until written).
export function buildPalettePicker() {}
export function wireAppearance() {}
export const defaults = { palette: "carbon", paletteVersion: 2, accent: "", surface: "solid", opacity: 70, blur: 22, reduce: false };
export function loadAppearance(saved) { return { ...defaults, ...(saved && typeof saved === "object" ? saved : {}) }; }
export function applyAppearance(persist = true) {}

// Whether the page may animate: not under the listener's "Reduce motion"
// setting, the system's reduced-motion preference, or keyboard mode.
import { state } from "../model/state.js";

export function motionAllowed() {
  if (state.appearance && state.appearance.reduce) return false;
  if (typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches) return false;
  return document.documentElement.dataset.keyboard !== "true";
}

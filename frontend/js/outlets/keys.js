// Keyboard shortcuts, keyboard mode and the search box's Escape.
import { state } from "../model/state.js";
import { step } from "../model/playback.js";
import { navigate, showView } from "../views/library/view-switch.js";
import { renderTracks } from "../views/library/render.js";
import { searchCatalogue } from "../views/online-results.js";
import { openDialog, closePlayer, togglePlayer } from "../views/dialogs.js";
import { focusFloatingPlayer } from "./floating-player.js";

// Each shortcut is the platform's modifier (Command on a Mac, Control
// elsewhere) with the key; `shown` is how the key is written in tooltips.
export const shortcuts = [
  { id: "nav-home", key: "1", shown: "1", label: "Home" },
  { id: "nav-library", key: "2", shown: "2", label: "Library" },
  { id: "next", key: "ArrowRight", shown: "Right Arrow", label: "Next song" },
  { id: "previous", key: "ArrowLeft", shown: "Left Arrow", label: "Previous song" },
  { id: "art", key: "3", shown: "3", label: "Open Now Playing" },
  { id: "focus-pill", key: "4", shown: "4", label: "Focus floating player" },
  { id: "search", key: "f", shown: "F", label: "Search music" },
  { id: "appearance", key: ",", shown: ",", label: "Appearance" },
];

export function isMacPlatform(platform) {
  return /mac/i.test(platform ?? "");
}

// The attribute and tooltip texts of one shortcut on the given platform.
export function shortcutLabels(shortcut, mac) {
  return {
    keyshortcuts: (mac ? "Meta" : "Control") + "+" + shortcut.key,
    title: shortcut.label + " (" + (mac ? "Command" : "Ctrl") + "+" + shortcut.shown + ")",
  };
}

export function labelShortcuts() {
  const mac = isMacPlatform(navigator.platform);
  for (const shortcut of shortcuts) {
    const element = document.getElementById(shortcut.id);
    if (!element) continue;
    const labels = shortcutLabels(shortcut, mac);
    element.setAttribute("aria-keyshortcuts", labels.keyshortcuts);
    element.title = labels.title;
  }
}

function insideField(target) {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  return Boolean(target.closest("input, textarea, select"));
}

function overlayOpen() {
  return [...document.querySelectorAll("dialog[open]")].some((dialog) => dialog.id !== "now-playing");
}

function playerOpen() {
  return Boolean(document.getElementById("now-playing")?.open);
}

function focusSearch() {
  const search = document.getElementById("search");
  search.focus();
  search.select();
}

function withModifier(event) {
  if (overlayOpen()) return;
  const key = event.key;
  if (key === "4") {
    if (!document.getElementById("focus-pill")?.disabled) {
      event.preventDefault();
      focusFloatingPlayer();
    }
    return;
  }
  if (key === "3") {
    if (state.selected) {
      event.preventDefault();
      togglePlayer();
    }
    return;
  }
  const lower = key.toLowerCase();
  if (playerOpen() && (lower === "1" || lower === "2" || lower === "f")) closePlayer(false);
  if (lower === "f") {
    event.preventDefault();
    focusSearch();
  } else if (key === ",") {
    event.preventDefault();
    openDialog("settings");
  } else if (key === "1" || key === "2") {
    event.preventDefault();
    navigate(key === "1" ? "home" : "library");
    document.getElementById(key === "1" ? "nav-home" : "nav-library")?.focus();
  } else if (key === "ArrowRight" || key === "ArrowLeft") {
    // Inside a text field or on a slider the arrows belong to that control.
    if (!state.selected || insideField(event.target)) return;
    event.preventDefault();
    step(key === "ArrowRight" ? 1 : -1);
  }
}

// Whether the element that has the focus got it from a pointer press. The
// web view focuses a button that is clicked; Space on it should then play or
// pause, as it does anywhere else, rather than press the button again. A
// button reached with the keyboard is pressed by Space, as usual.
let focusFromPointer = false;

// Where Space has a meaning of its own: typing, pressing a button reached
// with the keyboard, ticking a box, opening a select. A slider has none, so
// Space there plays or pauses.
function spaceBelongsTo(target) {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  if (target.closest("textarea, select, summary")) return true;
  if (target.closest("button, [role=button]")) return !focusFromPointer;
  const input = target.closest("input");
  return Boolean(input) && input.type !== "range";
}

function withoutModifier(event) {
  if (event.key === " ") {
    if (spaceBelongsTo(event.target) || overlayOpen() || !state.selected) return;
    event.preventDefault();
    document.getElementById("play")?.click();
  } else if (event.key === "Escape") {
    const search = document.getElementById("search");
    if (event.target !== search || search.value === "") return;
    search.value = "";
    showView(state.currentView);
    renderTracks();
    searchCatalogue();
  }
}

function onKeyDown(event) {
  document.documentElement.dataset.keyboard = "true";
  if (event.isComposing || event.altKey || event.shiftKey) return;
  if (event.metaKey || event.ctrlKey) withModifier(event);
  else withoutModifier(event);
}

// A slider used with the pointer gives the focus back once it is let go, so
// that Space and the shortcuts act on the player again; a slider reached
// with the keyboard keeps it, for its arrow keys.
function releaseSliderFocus(event) {
  const slider = event.target;
  if (!(slider instanceof HTMLInputElement) || slider.type !== "range") return;
  if (document.documentElement.dataset.keyboard === "true") return;
  if (document.activeElement === slider) slider.blur();
}

export function wireKeys() {
  document.addEventListener("keydown", onKeyDown);
  // A pointer press sets keyboard mode off before the focus moves, a key
  // press sets it on: the mode at the moment of focus tells how it came.
  document.addEventListener("focusin", () => {
    focusFromPointer = document.documentElement.dataset.keyboard === "false";
  });
  document.addEventListener("change", releaseSliderFocus);
  document.addEventListener("pointerup", releaseSliderFocus);
  document.addEventListener(
    "pointerdown",
    () => {
      document.documentElement.dataset.keyboard = "false";
    },
    { passive: true },
  );
}

// The bridge to the native floating player: the page reports the current
// song and play state, and the panel's buttons come back as "orvina:notch".
import { byId } from "./dom.js";
import { state, isOnline } from "./state.js";
import { bridge } from "./bridge.js";
import { status } from "./status.js";
import { savePreferences } from "./storage.js";
import { isHttps } from "./catalogue-songs.js";

const panelActions = new Set(["previous", "play", "next"]);

// The cover address the native side fetches for an online song. A local
// song sends "": the native side finds its cover by the id.
export function floatingArtwork(song) {
  if (!song || !isOnline(song)) return "";
  const candidates = [song.cover, ...(Array.isArray(song.mirrors) ? song.mirrors : [])];
  return candidates.find(isHttps) ?? "";
}

// The seven values of a floating-player report, in the native order. The
// saved settings are not type-checked when read, and the native method
// refuses anything but a boolean and a text here, so they are coerced.
export function floatingValues(floating, song, playing) {
  return [
    Boolean(floating.enabled),
    typeof floating.edge === "string" ? floating.edge : "top",
    song ? String(song.id) : "",
    song && typeof song.title === "string" ? song.title : "",
    song && typeof song.artist === "string" ? song.artist : "",
    Boolean(playing),
    floatingArtwork(song),
  ];
}

export function updateFloatingPlayer() {
  const desktop = bridge();
  const focusButton = byId("focus-pill");
  if (focusButton) focusButton.disabled = !state.floating.enabled || !desktop;
  if (!desktop) return;
  const audio = byId("audio");
  const playing = Boolean(audio) && !audio.paused;
  try {
    Promise.resolve(desktop.DisplayNotchWithArtwork(...floatingValues(state.floating, state.selected, playing))).catch(
      () => {},
    );
  } catch {
    // Reports are fire-and-forget; the next one carries the whole state again.
  }
}

export async function focusPill() {
  const desktop = bridge();
  if (!state.floating.enabled || !desktop) return;
  const settings = byId("settings");
  if (settings?.open) settings.close();
  try {
    await desktop.FocusFloatingPlayer();
  } catch {
    status("Couldn’t focus the floating player.");
  }
}

// A panel button clicks the deck button of the same id, exactly as the
// listener would: a disabled button does nothing. Any other action is ignored.
export function handleNotch(action) {
  if (!panelActions.has(action)) return;
  byId(action)?.click();
}

export function showFloatingSettings() {
  const box = byId("floating-player");
  const edge = byId("floating-edge");
  if (box) box.checked = Boolean(state.floating.enabled);
  if (edge) edge.value = state.floating.edge;
}

export function wireFloating() {
  const box = byId("floating-player");
  const edge = byId("floating-edge");
  const changed = () => {
    state.floating = { enabled: box.checked, edge: edge.value };
    updateFloatingPlayer();
    savePreferences();
  };
  box?.addEventListener("change", changed);
  edge?.addEventListener("change", changed);
  byId("focus-pill")?.addEventListener("click", () => focusPill());
}

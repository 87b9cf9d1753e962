// The bridge to the native floating player: the page reports the current
// song and play state, and the floating player's buttons come back as the
// event "orvina:notch".
import { byId } from "../platform/dom.js";
import { bridge } from "../platform/bridge.js";
import { audioPlayer } from "../platform/player.js";
import { status } from "../platform/status.js";
import { isHttps, isOnline } from "../pure/catalogue-songs.js";
import { state } from "../model/state.js";
import { savePreferences } from "../model/storage.js";
import { openDialog } from "../views/dialogs.js";

const floatingPlayerActions = new Set(["previous", "play", "stop", "next"]);

// The cover address the native side fetches for an online song. A local
// song sends "": the native side finds its cover by the id.
export function floatingArtwork(song) {
  if (!song || !isOnline(song)) return "";
  const candidates = [song.cover, ...(Array.isArray(song.mirrors) ? song.mirrors : [])];
  return candidates.find(isHttps) ?? "";
}

// The seven values of a floating-player report, in the native order. The
// saved settings are not type-checked when read, and the native method
// refuses anything but a boolean and a text here, so they are coerced. The
// floating player shows only once a song is loaded: before that its buttons
// could do nothing, so it stays hidden rather than cover other windows for
// nothing.
export function floatingValues(floating, song, playing) {
  return [
    Boolean(floating.enabled) && Boolean(song),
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
  if (focusButton) focusButton.disabled = !state.floating.enabled || !state.selected || !desktop;
  if (!desktop) return;
  const audio = audioPlayer();
  const playing = Boolean(audio) && !audio.paused;
  try {
    Promise.resolve(desktop.DisplayNotchWithArtwork(...floatingValues(state.floating, state.selected, playing))).catch(
      () => {},
    );
  } catch {
    // Reports are fire-and-forget; the next one carries the whole state again.
  }
}

export async function focusFloatingPlayer() {
  const desktop = bridge();
  if (!state.floating.enabled || !state.selected || !desktop) return;
  const settings = byId("settings");
  if (settings?.open) settings.close();
  try {
    await desktop.FocusFloatingPlayer();
  } catch {
    status("Couldn’t focus the floating player.", "error");
  }
}

// A floating-player button clicks the deck button of the same id, exactly as
// the listener would: a disabled button does nothing. Any other action is ignored.
export function floatingPlayerAction(action) {
  if (!floatingPlayerActions.has(action)) return;
  byId(action)?.click();
}

// The floating player's menu asks for its settings (event "orvina:settings"):
// the dialog that holds them opens with the floating player's box in focus.
export function openFloatingPlayerSettings(section) {
  if (section !== "floating-player") return;
  openDialog("settings");
  byId("floating-player")?.focus();
}

export function showFloatingPlayerSettings() {
  const box = byId("floating-player");
  const edge = byId("floating-edge");
  if (box) box.checked = Boolean(state.floating.enabled);
  if (edge) edge.value = state.floating.edge;
}

export function wireFloatingPlayer() {
  const box = byId("floating-player");
  const edge = byId("floating-edge");
  const changed = () => {
    state.floating = { enabled: box.checked, edge: edge.value };
    updateFloatingPlayer();
    savePreferences();
  };
  box?.addEventListener("change", changed);
  edge?.addEventListener("change", changed);
  byId("focus-pill")?.addEventListener("click", () => focusFloatingPlayer());
}

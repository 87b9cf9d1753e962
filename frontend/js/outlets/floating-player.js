// The bridge to the native floating player: the page reports the current
// song and play state, and the floating player's buttons come back as the
// event "orvina:notch". The page also tells the host while one of its own
// dialogs is open, which the floating player keeps out of the way of, and
// asks it whether this desktop lets the player float above other windows:
// where it does not (GNOME and weston on Wayland) the player is off until
// the listener turns it on, and the settings say why.
import { byId } from "../platform/dom.js";
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { isHttps, isOnline } from "../pure/catalogue-songs.js";
import { state } from "../model/state.js";
import { savePreferences } from "../model/storage.js";
import { openDialog } from "../views/dialogs.js";

const floatingPlayerActions = new Set(["previous", "play", "next"]);

// Whether the desktop lets the player float: null until the host has said.
let desktopFloats = null;

// Whether the player is to show: the listener's choice once made (the box
// ticked or cleared), else on wherever the desktop lets it float. Until the
// host has said, it stays off, so that it never flashes up where it cannot float.
export function floatingWanted(floating, floats) {
  if (floating.chosen === true) return Boolean(floating.enabled);
  return Boolean(floating.enabled) && floats === true;
}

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

function wanted() {
  return floatingWanted(state.floating, desktopFloats);
}

export function updateFloatingPlayer() {
  const desktop = bridge();
  const focusButton = byId("focus-pill");
  if (focusButton) focusButton.disabled = !wanted() || !state.selected || !desktop;
  if (!desktop) return;
  const audio = byId("audio");
  const playing = Boolean(audio) && !audio.paused;
  const floating = { ...state.floating, enabled: wanted() };
  try {
    Promise.resolve(desktop.DisplayNotchWithArtwork(...floatingValues(floating, state.selected, playing))).catch(
      () => {},
    );
  } catch {
    // Reports are fire-and-forget; the next one carries the whole state again.
  }
}

export async function focusFloatingPlayer() {
  const desktop = bridge();
  if (!wanted() || !state.selected || !desktop) return;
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
  const note = byId("floating-player-note");
  if (box) box.checked = wanted();
  if (edge) edge.value = state.floating.edge;
  if (note) note.hidden = desktopFloats !== false;
}

// Asks the host once whether the desktop lets the player float; a host that
// cannot say (an older one, no bridge) counts as yes.
export async function learnDesktopSupport() {
  const desktop = bridge();
  let floats = true;
  try {
    const support = desktop && typeof desktop.FloatingPlayerSupport === "function"
      ? await desktop.FloatingPlayerSupport()
      : null;
    if (support && support.floats === false) floats = false;
  } catch {
    // Taken as yes, as before the host could tell.
  }
  desktopFloats = floats;
  showFloatingPlayerSettings();
  updateFloatingPlayer();
}

// The page's own dialogs (all but the full-window now-playing view), open or
// closed by whatever code or key: the host hears whether any is open.
let dialogReported = false;

function reportDialogs() {
  const open = [...document.querySelectorAll("dialog[open]")].some((dialog) => dialog.id !== "now-playing");
  if (open === dialogReported) return;
  dialogReported = open;
  const desktop = bridge();
  if (!desktop || typeof desktop.ReportDialogOpen !== "function") return;
  try {
    Promise.resolve(desktop.ReportDialogOpen(open)).catch(() => {});
  } catch {
    // The next change reports again.
  }
}

export function watchDialogs() {
  new MutationObserver(reportDialogs).observe(document.body, {
    subtree: true,
    attributes: true,
    attributeFilter: ["open"],
  });
}

export function wireFloatingPlayer() {
  const box = byId("floating-player");
  const edge = byId("floating-edge");
  const changed = (event) => {
    // The box is the listener's choice from now on; the edge alone is not.
    const chosen = event.target === box || state.floating.chosen === true;
    state.floating = { enabled: chosen ? box.checked : state.floating.enabled, edge: edge.value };
    if (chosen) state.floating.chosen = true;
    updateFloatingPlayer();
    savePreferences();
  };
  box?.addEventListener("change", changed);
  edge?.addEventListener("change", changed);
  byId("focus-pill")?.addEventListener("click", () => focusFloatingPlayer());
  watchDialogs();
}

// The playback settings in the page: read from their own local-storage
// record at load, changed by Settings → "Playback", saved and sent to the
// host's player at once on every change. The record is the page's; the host
// keeps nothing of it.
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { hostSettingsText, playbackSettingsKey, readPlaybackSettings } from "../pure/playback-settings.js";
import { state, changed } from "./state.js";
import { parseRecord } from "./storage.js";

export function loadPlaybackSettings() {
  let saved = {};
  try {
    saved = parseRecord(globalThis.localStorage.getItem(playbackSettingsKey));
  } catch {
    // Unreadable storage reads as no record: the defaults stand.
  }
  state.playbackSettings = readPlaybackSettings(saved);
}

// Tells the host's player; at start and after each change.
export function sendPlaybackSettings() {
  const desktop = bridge();
  if (!desktop || typeof desktop.PlayerSettings !== "function") return;
  try {
    Promise.resolve(desktop.PlayerSettings(hostSettingsText(state.playbackSettings))).catch(() => {});
  } catch {
    // A host that refuses the settings plays on with those it has.
  }
}

// Takes a changed copy of the settings: kept, saved, sent, announced.
export function setPlaybackSettings(settings) {
  state.playbackSettings = readPlaybackSettings(settings);
  try {
    globalThis.localStorage.setItem(playbackSettingsKey, JSON.stringify(state.playbackSettings));
  } catch {
    status("Orvina could not save preferences on this computer.", "error");
  }
  sendPlaybackSettings();
  changed("playback-settings");
}

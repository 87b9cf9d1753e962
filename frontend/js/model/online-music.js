// The online music setting: which catalogue answers, the public Audius API
// (the default) or a discovery service of the listener's own. The host keeps
// the choice and applies it to its queries at once. Songs, streams, covers
// and the document's media policy all follow from the service, so when the
// service in force changes the page loads again, and the start-up restores
// the song, queue and playhead as it does after any start.
import { bridge } from "../platform/bridge.js";
import { services, updateServices } from "../platform/services.js";
import { changed } from "./state.js";
import { savePosition, savePreferences } from "./storage.js";

// Long enough for the note about the switch to be seen.
export const reloadDelay = 400;

// The fields that decide which songs play and from where.
const serviceFields = ["provider", "discoveryBase", "audiusApiBase"];

// An error text of the host as a sentence for the Settings dialog.
function sentence(error) {
  const text = String((error && error.message) || error || "").trim();
  if (!text) return "Orvina couldn’t change the online music service.";
  const capitalised = text[0].toUpperCase() + text.slice(1);
  return /[.!?]$/.test(capitalised) ? capitalised : capitalised + ".";
}

// Saves and applies a choice: provider "audius" or "discovery" with the
// service's address. Gives {error} when the host refused it, {reloading}
// when the page is about to load again with the new service, or {kept} when
// the service in force stays (the environment chooses it for this run).
export async function chooseOnlineMusic(provider, address) {
  const desktop = bridge();
  if (!desktop) return { error: "Online music settings are kept by the Orvina app." };
  let answer;
  try {
    answer = await desktop.SetOnlineMusic(provider, address);
  } catch (error) {
    return { error: sentence(error) };
  }
  if (!answer || typeof answer !== "object") return { error: sentence("") };
  const before = services();
  const serviceChanged = serviceFields.some((field) => answer[field] !== before[field]);
  updateServices(answer);
  changed("online-music");
  if (!serviceChanged) return { kept: true };
  savePreferences();
  savePosition();
  setTimeout(() => location.reload(), reloadDelay);
  return { reloading: true };
}

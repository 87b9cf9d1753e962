// The "Online music" section of the settings dialog: Audius (the default) or
// the listener's own discovery service with its address.
import { byId } from "../platform/dom.js";
import { services } from "../platform/services.js";
import { chooseOnlineMusic } from "../model/online-music.js";

const environmentTexts = {
  discovery: "For this run, ORVINA_DISCOVERY_URL chooses the service.",
  audius: "For this run, ORVINA_AUDIUS_API_URL chooses the service.",
};

function note(text, urgent = false) {
  const line = byId("online-music-note");
  if (!line) return;
  line.textContent = text;
  line.dataset.urgent = urgent ? "true" : "false";
}

function chosenProvider() {
  return byId("online-discovery")?.checked ? "discovery" : "audius";
}

function showAddress() {
  const discovery = chosenProvider() === "discovery";
  const field = byId("discovery-address")?.closest("label");
  if (field) field.hidden = !discovery;
  const apply = byId("apply-online-music");
  if (apply) apply.hidden = !discovery;
}

// Draws the saved choice and, when the environment overrides it, says so.
export function renderOnlineMusic() {
  const settings = services();
  const audius = byId("online-audius");
  const discovery = byId("online-discovery");
  const address = byId("discovery-address");
  if (!audius || !discovery || !address) return;
  const saved = settings.savedProvider === "discovery" ? "discovery" : "audius";
  audius.checked = saved === "audius";
  discovery.checked = saved === "discovery";
  if (document.activeElement !== address) address.value = settings.savedDiscovery || "";
  showAddress();
  note(settings.source === "environment" ? environmentTexts[settings.provider] ?? "" : "");
}

async function apply(provider) {
  const address = byId("discovery-address")?.value ?? "";
  if (provider === "discovery" && address.trim() === "") {
    note("Enter the address of your discovery service.", true);
    return;
  }
  const outcome = await chooseOnlineMusic(provider, address);
  if (outcome.error) {
    note(outcome.error, true);
  } else if (outcome.reloading) {
    note(provider === "discovery" ? "Switching to your discovery service…" : "Switching to Audius…");
  } else {
    renderOnlineMusic();
    const settings = services();
    if (settings.source === "environment") note("Saved. " + (environmentTexts[settings.provider] ?? ""));
    else note("Saved.");
  }
}

export function wireOnlineMusic() {
  renderOnlineMusic();
  byId("online-audius")?.addEventListener("change", () => {
    showAddress();
    apply("audius");
  });
  byId("online-discovery")?.addEventListener("change", () => {
    showAddress();
    const typed = (byId("discovery-address")?.value ?? "").trim() !== "";
    note(typed ? "Choose Use this service to switch to it." : "Enter the address of your discovery service, then choose Use this service.");
    byId("discovery-address")?.focus();
  });
  byId("apply-online-music")?.addEventListener("click", () => apply("discovery"));
  // Enter in the address applies it rather than closing the dialog.
  byId("discovery-address")?.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    apply("discovery");
  });
}

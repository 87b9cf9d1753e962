// The "Audius API key" section of the settings dialog: the listener's own
// key (optional), which gives Orvina's requests the key's own allowance
// instead of the one all unkeyed listeners share. The host keeps it.
import { byId } from "../platform/dom.js";
import { bridge } from "../platform/bridge.js";
import { services, updateServices } from "../platform/services.js";

const sharedText = "Without a key, Orvina shares Audius’s allowance for all its listeners.";

function note(text, urgent = false) {
  const line = byId("audius-api-key-note");
  if (!line) return;
  line.textContent = text;
  line.dataset.urgent = urgent ? "true" : "false";
}

export function renderAudiusKey() {
  const field = byId("audius-api-key");
  if (!field || document.activeElement === field) return;
  field.value = services().audiusApiKey || "";
}

async function save() {
  const desktop = bridge();
  const key = (byId("audius-api-key")?.value ?? "").trim();
  if (!desktop || typeof desktop.SetAudiusApiKey !== "function") {
    note("The key is kept by the Orvina app.", true);
    return;
  }
  try {
    updateServices(await desktop.SetAudiusApiKey(key));
  } catch (error) {
    const text = String((error && error.message) || error || "");
    note(text ? text[0].toUpperCase() + text.slice(1) + "." : "Orvina couldn’t save the key.", true);
    return;
  }
  renderAudiusKey();
  note(key ? "Saved. Orvina sends your key with its requests from now on." : "Key removed. " + sharedText);
}

export function wireAudiusKey() {
  renderAudiusKey();
  byId("save-audius-api-key")?.addEventListener("click", save);
  // Enter in the field saves it rather than closing the dialog.
  byId("audius-api-key")?.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    save();
  });
}

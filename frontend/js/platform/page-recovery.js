// The shell loads the page again when the process that runs it has stopped
// (a crash, the system's memory killer), with "recovered" in its address.
// The page restores itself from its records and the host as at any start;
// this says so once and takes the mark off the address, so that a later
// reload of the same document says nothing.
import { status } from "./status.js";

export const recoveredNotice = "Orvina’s page stopped unexpectedly and was reloaded.";

// Whether the address marks a page loaded again after a stop.
export function isRecoveredPage(address) {
  try {
    return new URL(address).searchParams.has("recovered");
  } catch {
    return false;
  }
}

export function tellIfRecovered() {
  if (typeof location === "undefined" || !isRecoveredPage(location.href)) return;
  status(recoveredNotice);
  try {
    history.replaceState(history.state, "", location.pathname);
  } catch {
    // The mark stays; a reload of this document says so again, no worse.
  }
}

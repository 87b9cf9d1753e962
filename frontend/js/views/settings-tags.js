// The "Song tags" section of the settings dialog: every song's tags read
// again, as an import runs (its progress bar and its notice).
import { byId } from "../platform/dom.js";
import { status } from "../platform/status.js";
import { rereadTags } from "../model/edits.js";

export function wireTagSettings() {
  byId("reread-library").addEventListener("click", () => {
    rereadTags([]).catch((error) => status(`Orvina could not read the tags again: ${error?.message ?? error}`, "error"));
  });
}

// Song details (track numbers, dates, listening statistics) as the host
// keeps them beside the library: read in pages with SongDetails at start-up,
// kept up to date by "orvina:details". Views read them with detailsFor(id)
// and redraw on the "details" topic.
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { changed } from "./state.js";

const pageSize = 5000;
const details = new Map();

export function detailsFor(id) {
  return details.get(id) || null;
}

function keep(items) {
  let kept = 0;
  for (const item of Array.isArray(items) ? items : []) {
    if (!item || typeof item !== "object" || typeof item.id !== "string") continue;
    details.set(item.id, item);
    kept += 1;
  }
  return kept;
}

// Reads every page of details; a host without them leaves the map empty.
export async function loadDetails() {
  const desktop = bridge();
  if (!desktop || typeof desktop.SongDetails !== "function") return;
  try {
    for (let offset = 0; ; offset += pageSize) {
      const answer = await desktop.SongDetails(offset, pageSize);
      const items = answer && Array.isArray(answer.items) ? answer.items : [];
      keep(items);
      const total = answer && typeof answer.total === "number" ? answer.total : 0;
      if (items.length === 0 || offset + items.length >= total) break;
    }
  } catch {
    // Details are optional: the lists that need them stay empty.
  }
  changed("details");
}

// "orvina:details": changed or removed songs, fill progress, a notice.
export function detailsChanged(payload) {
  if (!payload || typeof payload !== "object") return;
  let touched = keep(payload.changed) > 0;
  if (Array.isArray(payload.removed)) {
    for (const id of payload.removed) touched = details.delete(id) || touched;
  }
  if (typeof payload.notice === "string" && payload.notice !== "") status(payload.notice, "error");
  if (touched) changed("details");
}

// The online results beside the library filter: the search box's text, sent
// to the catalogue after a pause in typing, drawn as rows below the library's
// own matches.
import { byId } from "../platform/dom.js";
import { fold } from "../pure/matcher.js";
import { state, librarySongs } from "../model/state.js";
import { mayHaveMore, searchOnline, searchOnlineFrom } from "../model/catalogue.js";
import { playSelection } from "../model/playback.js";
import { songRow } from "./song-row.js";

const searchDelay = 250;

// Keys of the library songs, so that online results the listener already has are not listed twice.
function libraryKeys() {
  return new Set(librarySongs().map((song) => fold(song.title + "\n" + song.artist)));
}

function resultRows(songs, results) {
  const keys = libraryKeys();
  return songs
    .filter((song) => !keys.has(fold(song.title + "\n" + song.artist)))
    .map((song) => songRow(song, () => playSelection(song, results)));
}

// "More results" after a full page asks for the next one and adds its songs
// (those not listed already) below.
function moreButton(text, results, revision) {
  const button = document.createElement("button");
  button.type = "button";
  button.id = "more-results";
  button.className = "text-action";
  button.textContent = "More results";
  button.addEventListener("click", async () => {
    button.disabled = true;
    button.textContent = "Finding more…";
    try {
      const page = await searchOnlineFrom(text, results.length);
      if (revision !== state.catalogueRevision) return;
      const known = new Set(results.map((song) => song.id));
      const added = page.filter((song) => !known.has(song.id));
      results.push(...added);
      button.replaceWith(...resultRows(added, results), ...(mayHaveMore(page) && added.length > 0 ? [moreButton(text, results, revision)] : []));
    } catch {
      if (revision !== state.catalogueRevision) return;
      button.disabled = false;
      button.textContent = "More results";
      byId("catalogue-status").textContent = "More results couldn’t load. Try again.";
    }
  });
  return button;
}

function showResults(results, text, revision) {
  const list = byId("catalogue-tracks");
  const rows = resultRows(results, results);
  list.replaceChildren(...rows, ...(mayHaveMore(results) ? [moreButton(text, results, revision)] : []));
  byId("catalogue-status").textContent = rows.length > 0 ? "" : "No online matches.";
}

// Starts, restarts or cancels the online search for the search box's text.
// Every trigger raises the revision, so only the latest text's answer is drawn.
export function searchCatalogue() {
  const text = (byId("search")?.value ?? "").trim();
  state.catalogueRevision += 1;
  const revision = state.catalogueRevision;
  clearTimeout(state.catalogueTimer);
  state.catalogueTimer = null;

  const section = byId("catalogue");
  const list = byId("catalogue-tracks");
  if (!section || !list) return;
  section.hidden = text.length < 2;
  list.replaceChildren();
  if (section.hidden) return;
  byId("catalogue-status").textContent = "Searching…";

  state.catalogueTimer = setTimeout(async () => {
    state.catalogueTimer = null;
    try {
      const results = await searchOnline(text);
      if (revision !== state.catalogueRevision) return;
      showResults(results, text, revision);
    } catch {
      if (revision !== state.catalogueRevision) return;
      byId("catalogue-status").textContent = "Online search is temporarily unavailable.";
    }
  }, searchDelay);
}

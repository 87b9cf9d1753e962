// The library view's playlist selector: all songs, the listener's
// playlists and the smart lists. Choosing one shows it, unfiltered.
import { byId } from "../../platform/dom.js";
import { setStatusScope } from "../../platform/status.js";
import { smartLists } from "../../pure/smart-lists.js";
import { state } from "../../model/state.js";
import { setActiveList, saveBrowsingSoon } from "../../model/browsing.js";
import { viewScope } from "./in-view.js";
import { renderTracks } from "./render.js";

export function renderLists() {
  const selector = byId("playlists");
  const options = [new Option("All tracks", "")];
  for (const list of state.lists) options.push(new Option(list.name, list.id));
  const smart = document.createElement("optgroup");
  smart.label = "Smart lists";
  smart.append(...smartLists.map((list) => new Option(list.name, list.id)));
  selector.replaceChildren(...options, smart);
  selector.value = state.activeList;
  // A playlist that has gone (deleted) leaves the view on all songs.
  if (selector.value !== state.activeList) {
    setActiveList("");
    selector.value = "";
  }
}

export function playlistChosen(event) {
  setActiveList(event.target.value);
  // The playlist in view comes back at the next start.
  saveBrowsingSoon();
  byId("playlist-filter").value = "";
  renderTracks();
  setStatusScope(viewScope());
}

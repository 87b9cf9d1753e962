// The switch between the home and the library view, and the search box's
// effect on it: searching overrides the chosen view.
import { byId } from "../../platform/dom.js";
import { setStatusScope } from "../../platform/status.js";
import { state } from "../../model/state.js";
import { setCurrentView, saveBrowsingSoon } from "../../model/browsing.js";
import { searchCatalogue } from "../online-results.js";
import { isSearching, viewScope } from "./in-view.js";
import { renderTracks } from "./render.js";

export function showView(view) {
  setCurrentView(view);
  const searching = isSearching();
  byId("home-view").hidden = !(view === "home" && !searching);
  byId("library-view").hidden = !(view === "library" || searching);
  byId("nav-home").setAttribute("aria-pressed", String(!searching && view === "home"));
  byId("nav-library").setAttribute("aria-pressed", String(!searching && view === "library"));
  byId("nav-search").setAttribute("aria-pressed", String(searching));
  document.querySelector("#library-view .library-actions").hidden = searching;
  document.querySelector("#library-view .listing-tools").hidden = searching;
  setStatusScope(viewScope());
}

export function navigate(view) {
  byId("search").value = "";
  showView(view);
  renderTracks();
  searchCatalogue();
  saveBrowsingSoon();
}

export function searchChanged() {
  showView(state.currentView);
  renderTracks();
  searchCatalogue();
}

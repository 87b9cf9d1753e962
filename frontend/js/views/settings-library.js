// The library's layout settings (Settings → "Library"): compact rows, and
// which of the Songs table's columns show. They are kept in the preferences
// record under "libraryLayout"; compact rows are on by default in windows
// shorter than 900 pixels, until the listener chooses. The library view
// also takes less height once the listener scrolls it.
import { byId } from "../platform/dom.js";
import { state } from "../model/state.js";
import { savePreferences } from "../model/storage.js";

// The columns the listener may show or hide, by the suffix of their cells'
// and header's classes, and whether each shows when nothing was chosen.
export const optionalColumns = [
  { name: "year", label: "Year", shown: true },
  { name: "duration", label: "Time", shown: true },
  { name: "added", label: "Added", shown: true },
  { name: "plays", label: "Plays", shown: true },
  { name: "genre", label: "Genre", shown: false },
  { name: "album-artist", label: "Album artist", shown: false },
  { name: "disc", label: "Disc", shown: false },
];

const compactBelowHeight = 900;

// The saved layout, each field checked on its own: compact is true, false
// or not chosen (undefined); a column is shown or hidden only when saved as
// a boolean.
export function readLibraryLayout(value) {
  const given = value && typeof value === "object" ? value : {};
  const columns = {};
  const saved = given.columns && typeof given.columns === "object" ? given.columns : {};
  for (const column of optionalColumns) {
    columns[column.name] = typeof saved[column.name] === "boolean" ? saved[column.name] : column.shown;
  }
  return { compact: typeof given.compact === "boolean" ? given.compact : undefined, columns };
}

export function compactRows(layout, windowHeight) {
  return layout.compact ?? windowHeight < compactBelowHeight;
}

function applyLayout() {
  const view = byId("library-view");
  if (!view) return;
  const layout = state.libraryLayout;
  view.dataset.density = compactRows(layout, window.innerHeight) ? "compact" : "comfortable";
  for (const column of optionalColumns) view.classList.toggle(`hide-${column.name}`, !layout.columns[column.name]);
}

function showSettings() {
  const compact = byId("compact-rows");
  if (compact) compact.checked = compactRows(state.libraryLayout, window.innerHeight);
  for (const column of optionalColumns) {
    const box = byId(`column-${column.name}`);
    if (box) box.checked = state.libraryLayout.columns[column.name];
  }
}

// Once the listener has scrolled the library, its header takes one line.
function followScrolling() {
  const main = document.querySelector("main");
  const view = byId("library-view");
  if (!main || !view) return;
  let scrolled = false;
  main.addEventListener("scroll", () => {
    const now = main.scrollTop > 24;
    if (now === scrolled) return;
    scrolled = now;
    view.classList.toggle("is-scrolled", now);
  }, { passive: true });
}

export function wireLibrarySettings() {
  applyLayout();
  showSettings();
  byId("compact-rows")?.addEventListener("change", (event) => {
    state.libraryLayout = { ...state.libraryLayout, compact: event.target.checked };
    applyLayout();
    savePreferences();
  });
  for (const column of optionalColumns) {
    byId(`column-${column.name}`)?.addEventListener("change", (event) => {
      state.libraryLayout = {
        ...state.libraryLayout,
        columns: { ...state.libraryLayout.columns, [column.name]: event.target.checked },
      };
      applyLayout();
      savePreferences();
    });
  }
  // Not chosen yet: the density follows the window's height.
  window.addEventListener("resize", () => {
    if (state.libraryLayout.compact !== undefined) return;
    applyLayout();
    showSettings();
  });
  followScrolling();
}

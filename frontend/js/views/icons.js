// The page's sixteen icons, drawn on a 24 × 24 grid as outlines. Stroke,
// width and caps come from the style sheet, which also fills the play and
// pause shapes where they sit in the play button and on the home cards.

const shapes = {
  home: '<path d="M3.5 10.5 12 3.5l8.5 7"/><path d="M5.5 9v11h4.5v-6h4v6h4.5V9"/>',
  search: '<circle cx="10.5" cy="10.5" r="6.5"/><path d="m15.5 15.5 5 5"/>',
  library: '<path d="M5 4v16M9.5 4v16"/><path d="m13.5 5.4 3.9-1 3.9 14.6-3.9 1z"/>',
  appearance: '<path d="M3 8h3.5m5 0H21M3 16h9.5m5 0H21"/><circle cx="9" cy="8" r="2.5"/><circle cx="15" cy="16" r="2.5"/>',
  back: '<path d="m15 5-7 7 7 7"/>',
  expand: '<path d="M14 4h6v6m0-6-6.5 6.5M10 20H4v-6m0 6 6.5-6.5"/>',
  queue: '<path d="M3 5h14M3 10h14M3 15h8M3 20h8"/><path d="M15 14.5v7l5.5-3.5z"/>',
  note: '<path d="M9 18V5.5l11-2V16"/><path d="M9 9.5l11-2"/><circle cx="6" cy="18" r="3"/><circle cx="17" cy="16" r="3"/>',
  play: '<path d="M7 4.8v14.4L19 12z"/>',
  pause: '<rect x="6" y="4.5" width="4" height="15" rx="1"/><rect x="14" y="4.5" width="4" height="15" rx="1"/>',
  previous: '<path d="M6 5v14"/><path d="M18.5 5.5v13L9 12z"/>',
  next: '<path d="M5.5 5.5v13L15 12z"/><path d="M18 5v14"/>',
  shuffle: '<path d="M3 7h3c5 0 7 10 12 10h2.5M3 17h3c5 0 7-10 12-10h2.5"/><path d="m18 4 3 3-3 3m0 4 3 3-3 3"/>',
  repeat: '<path d="M4 11.5V9a3 3 0 0 1 3-3h13m-3-3 3 3-3 3"/><path d="M20 12.5V15a3 3 0 0 1-3 3H4m3 3-3-3 3-3"/>',
  "repeat-one":
    '<path d="M4 11.5V9a3 3 0 0 1 3-3h13m-3-3 3 3-3 3"/><path d="M20 12.5V15a3 3 0 0 1-3 3H4m3 3-3-3 3-3"/><path d="M11 10.5l1.5-1v5"/>',
  stop: '<rect x="6.5" y="6.5" width="11" height="11" rx="1.5"/>',
  add: '<path d="M12 5v14M5 12h14"/>',
  trash: '<path d="M4 7h16M9 7V4.5h6V7"/><path d="m6 7 1 13h10l1-13"/><path d="M10 11v5.5m4-5.5v5.5"/>',
};

export const iconNames = Object.keys(shapes);

// The markup of a named icon, for insertion into an element's content. The
// markup is fixed text of this module, never built from data.
export function icon(name) {
  const body = shapes[name] ?? "";
  return `<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false" data-icon="${name in shapes ? name : ""}">${body}</svg>`;
}

// A ready SVG element of a named icon. Each icon is parsed once and cloned
// after that: parsing markup for every row of a long list costs far more
// than cloning a node.
const parsed = new Map();

export function iconElement(name) {
  let template = parsed.get(name);
  if (!template) {
    const holder = document.createElement("template");
    holder.innerHTML = icon(name);
    template = holder.content.firstChild;
    parsed.set(name, template);
  }
  return template.cloneNode(true);
}

export function setIcon(id, name) {
  const target = document.getElementById(id);
  if (target) target.innerHTML = icon(name);
}

// Puts an icon and a text span into a button (the queue and back buttons).
function setIconWithText(id, name, text) {
  const target = document.getElementById(id);
  if (!target) return;
  target.innerHTML = icon(name);
  const label = document.createElement("span");
  label.textContent = text;
  target.append(label);
}

// The icons the page draws when its script starts.
export function drawIcons() {
  for (const name of ["previous", "next", "shuffle", "repeat", "play", "stop"]) setIcon(name, name);
  setIcon("save-to-playlist", "add");
  setIcon("nav-home", "home");
  setIcon("nav-search", "search");
  setIcon("nav-library", "library");
  setIcon("appearance", "appearance");
  setIconWithText("show-queue", "queue", "Full queue");
  setIconWithText("close-player", "back", "Back to music");
}

// Small helpers for building and finding the page's elements. Nothing here
// touches the document until it is called, so Node can import the module.

export function byId(id) {
  return document.getElementById(id);
}

// A new element with an optional class and text; text always goes in as
// text, never as markup.
export function element(tag, className = "", text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Sets the accessible label and the tooltip together, as most of the page's
// buttons carry both.
export function setLabel(node, label) {
  node.setAttribute("aria-label", label);
  node.title = label;
}

export function setHidden(node, hidden) {
  if (node) node.hidden = hidden;
}

// Runs `callback` once: at the next frame, or after `fallbackMs` where no
// frame comes (a hidden window, or no document at all). Work that must not
// hold back what is about to be drawn starts here.
export function afterNextFrame(callback, fallbackMs = 200) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    clearTimeout(fallback);
    callback();
  };
  const fallback = setTimeout(run, fallbackMs);
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(run);
}

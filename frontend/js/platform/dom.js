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

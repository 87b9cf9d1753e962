// Orvina's own pop-up menu (song, album and artist actions): one menu and
// one submenu level, opened at the pointer or under a button, driven by the
// pointer or the keys (arrows, Home, End, Enter, Escape). Closing gives the
// focus back to where it was.
import { byId, element } from "../platform/dom.js";

let returnFocus = null;
let wired = false;

function menu() {
  return byId("context-menu");
}

function submenu() {
  return byId("context-submenu");
}

export function menuOpen() {
  return Boolean(menu()) && !menu().hidden;
}

function closeSubmenu(focusParent) {
  const sub = submenu();
  if (!sub || sub.hidden) return;
  sub.hidden = true;
  sub.replaceChildren();
  const opener = menu().querySelector('[aria-expanded="true"]');
  if (opener) {
    opener.setAttribute("aria-expanded", "false");
    if (focusParent) opener.focus();
  }
}

export function closeMenu(restoreFocus = true) {
  if (!menuOpen()) return;
  closeSubmenu(false);
  menu().hidden = true;
  menu().replaceChildren();
  const target = returnFocus;
  returnFocus = null;
  if (restoreFocus && target && target.isConnected) target.focus({ preventScroll: true });
}

// Keeps a menu inside the window.
function place(node, x, y) {
  node.style.left = "0px";
  node.style.top = "0px";
  const box = node.getBoundingClientRect();
  const left = Math.max(4, Math.min(x, window.innerWidth - box.width - 4));
  const top = Math.max(4, Math.min(y, window.innerHeight - box.height - 4));
  node.style.left = `${left}px`;
  node.style.top = `${top}px`;
}

function fill(node, items, level) {
  const buttons = items.map((item) => {
    const button = element("button", item.items ? "has-submenu" : "", item.label);
    button.type = "button";
    button.setAttribute("role", "menuitem");
    button.tabIndex = -1;
    if (item.disabled) button.setAttribute("aria-disabled", "true");
    if (item.items) {
      button.setAttribute("aria-haspopup", "menu");
      button.setAttribute("aria-expanded", "false");
      button.addEventListener("click", () => openSubmenu(button, item.items, true));
      button.addEventListener("pointerenter", () => openSubmenu(button, item.items, false));
    } else {
      button.addEventListener("click", () => {
        if (item.disabled) return;
        closeMenu(true);
        item.run();
      });
      if (level === 0) button.addEventListener("pointerenter", () => closeSubmenu(false));
    }
    return button;
  });
  node.replaceChildren(...buttons);
}

function openSubmenu(opener, items, focusFirst) {
  const sub = submenu();
  if (opener.getAttribute("aria-expanded") === "true") {
    if (focusFirst) focusItem(sub, 0);
    return;
  }
  closeSubmenu(false);
  fill(sub, items, 1);
  sub.hidden = false;
  opener.setAttribute("aria-expanded", "true");
  const box = opener.getBoundingClientRect();
  const width = sub.getBoundingClientRect().width;
  const x = box.right + width + 4 <= window.innerWidth ? box.right : box.left - width;
  place(sub, x, box.top);
  if (focusFirst) focusItem(sub, 0);
}

function items(node) {
  return [...node.querySelectorAll('[role="menuitem"]')];
}

function focusItem(node, index) {
  const list = items(node);
  if (list.length === 0) return;
  list[(index + list.length) % list.length].focus({ preventScroll: true });
}

function keyPressed(event) {
  const node = event.currentTarget;
  const list = items(node);
  const index = list.indexOf(document.activeElement);
  const inSub = node === submenu();
  switch (event.key) {
    case "ArrowDown":
      focusItem(node, index + 1);
      break;
    case "ArrowUp":
      focusItem(node, index < 0 ? -1 : index - 1);
      break;
    case "Home":
      focusItem(node, 0);
      break;
    case "End":
      focusItem(node, -1);
      break;
    case "ArrowRight":
      if (!inSub && index >= 0 && list[index].classList.contains("has-submenu")) list[index].click();
      break;
    case "ArrowLeft":
      if (inSub) closeSubmenu(true);
      break;
    case "Escape":
      if (inSub) closeSubmenu(true);
      else closeMenu(true);
      break;
    case "Tab":
      closeMenu(true);
      break;
    default:
      return;
  }
  event.preventDefault();
  event.stopPropagation();
}

function wire() {
  if (wired) return;
  wired = true;
  for (const node of [menu(), submenu()]) node.addEventListener("keydown", keyPressed);
  document.addEventListener(
    "pointerdown",
    (event) => {
      if (!menuOpen()) return;
      if (menu().contains(event.target) || submenu().contains(event.target)) return;
      closeMenu(false);
    },
    true,
  );
  window.addEventListener("resize", () => closeMenu(false));
  window.addEventListener("blur", () => closeMenu(false));
}

// Opens the menu with `entries` ({ label, run } or { label, items } for a
// submenu, `disabled` optional) at a point ({ x, y }) or under an element
// ({ anchor }); `from` is the element a menu at a point was opened on. The
// first entry takes the focus when `keyboard` is true, the menu itself
// otherwise.
export function openMenu(entries, { x = 0, y = 0, anchor = null, keyboard = false, from = null } = {}) {
  wire();
  closeMenu(false);
  returnFocus = document.activeElement instanceof HTMLElement && document.activeElement !== document.body ? document.activeElement : null;
  if (anchor && !returnFocus) returnFocus = anchor;
  const node = menu();
  // A modal dialog leaves the rest of the page inert, so a menu opened from
  // inside one is put in it; otherwise it lives in the page's body.
  const origin = anchor || from || returnFocus;
  const host = (origin && origin.closest("dialog[open]")) || document.body;
  if (node.parentElement !== host) host.append(node, submenu());
  node.tabIndex = -1;
  fill(node, entries, 0);
  node.hidden = false;
  if (anchor) {
    const box = anchor.getBoundingClientRect();
    place(node, box.left, box.bottom + 2);
  } else {
    place(node, x, y);
  }
  if (keyboard) focusItem(node, 0);
  else node.focus({ preventScroll: true });
}

// The page's one status line (a polite live region). Every outcome message of
// the player and the library goes through here; "" clears it.
//
// A message belongs to the view that was shown when it was raised: a notice
// ("Added 3 songs") goes when the listener moves to another view, or by
// itself after a few seconds, so that it never reads as news about a view it
// was not about. An error stays, across views, until the listener dismisses
// it with the line's close button or the code that raised it has news that
// replaces it (a new song clears a stream error).
export const noticeLifetime = 6000;

let scope = "";
let raisedIn = "";
let lasting = false;
let timer = null;

function line() {
  return typeof document === "undefined" ? null : document.getElementById("status");
}

function show(message) {
  const element = line();
  if (!element) return;
  element.textContent = message;
  const holder = element.closest(".status-line");
  if (holder) holder.dataset.kind = message === "" ? "" : lasting ? "error" : "notice";
  const close = document.getElementById("status-close");
  if (close) close.hidden = !lasting;
}

// `kind` "error" keeps the message until it is dismissed or replaced.
export function status(message, kind = "notice") {
  clearTimeout(timer);
  timer = null;
  lasting = kind === "error" && message !== "";
  raisedIn = scope;
  show(message);
  if (message !== "" && !lasting) timer = setTimeout(() => status(""), noticeLifetime);
}

export function statusText() {
  return line()?.textContent ?? "";
}

// The view now shown, as a key ("home", "library", "search", a playlist…).
// Moving to another one takes away a notice raised in the last one.
export function setStatusScope(key) {
  if (key === scope) return;
  scope = key;
  if (!lasting && raisedIn !== key && statusText() !== "") status("");
}

export function dismissStatus() {
  status("");
}

export function wireStatus() {
  document.getElementById("status-close")?.addEventListener("click", dismissStatus);
}

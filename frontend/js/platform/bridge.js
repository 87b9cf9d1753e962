// The shell installs window.orvina (the bound Desktop object and the native
// event facility) before the page's scripts run, but the page also runs
// without it (in a plain browser), so every use looks it up again and copes
// with its absence.

export function bridge() {
  const shell = typeof window === "undefined" ? undefined : window.orvina;
  return (shell && shell.Desktop) || undefined;
}

// Subscribes to a native event; returns false when the page has no event
// facility.
export function subscribe(name, handler) {
  const shell = typeof window === "undefined" ? undefined : window.orvina;
  if (!shell || typeof shell.on !== "function") return false;
  shell.on(name, handler);
  return true;
}

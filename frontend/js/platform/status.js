// The page's one status line (a polite live region). Every outcome message of
// the player and the library goes through here; "" clears it.
export function status(message) {
  const line = typeof document === "undefined" ? null : document.getElementById("status");
  if (line) line.textContent = message;
}

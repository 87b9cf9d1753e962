// Reordering the rows of a list by dragging a row's handle with the pointer,
// or with Alt+Up and Alt+Down on any control of the row. The list's owner
// says where a row stands (`indexOf`) and does the move (`move(from, to)`,
// which redraws the list); this module only follows the gesture. Pointer
// events rather than the HTML drag and drop interface: they behave the same
// in every web view and leave no drag image or drop cursor to tidy up.
//
// Rows carry `data-key` (the song's id), so that after a move by keyboard the
// same control of the same row gets the focus back.
export function reorderable(container, { indexOf, move, reveal }) {
  let drag = null;

  function rowAt(x, y) {
    const hit = document.elementFromPoint(x, y);
    const row = hit && hit.closest("[data-key]");
    return row && container.contains(row) ? row : null;
  }

  function clearMarks() {
    for (const marked of container.querySelectorAll("[data-drop]")) delete marked.dataset.drop;
  }

  container.addEventListener("pointerdown", (event) => {
    const handle = event.target.closest(".drag-handle");
    if (!handle || event.button !== 0 || !container.contains(handle)) return;
    const row = handle.closest("[data-key]");
    const from = row ? indexOf(row) : -1;
    if (from < 0) return;
    event.preventDefault();
    handle.setPointerCapture?.(event.pointerId);
    row.classList.add("is-dragging");
    drag = { row, from, to: from, pointerId: event.pointerId };
  });

  container.addEventListener("pointermove", (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const over = rowAt(event.clientX, event.clientY);
    if (!over) return;
    const to = indexOf(over);
    if (to < 0) return;
    drag.to = to;
    clearMarks();
    if (to !== drag.from) over.dataset.drop = to > drag.from ? "after" : "before";
  });

  function end(event, commit) {
    if (!drag || event.pointerId !== drag.pointerId) return;
    const { row, from, to } = drag;
    drag = null;
    row.classList.remove("is-dragging");
    clearMarks();
    if (commit && to !== from) move(from, to);
  }

  container.addEventListener("pointerup", (event) => end(event, true));
  container.addEventListener("pointercancel", (event) => end(event, false));

  container.addEventListener("keydown", (event) => {
    if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
    const row = event.target.closest && event.target.closest("[data-key]");
    if (!row || !container.contains(row)) return;
    event.preventDefault();
    const from = indexOf(row);
    if (from < 0) return;
    const to = from + (event.key === "ArrowUp" ? -1 : 1);
    const key = row.dataset.key;
    const control = event.target.classList?.[0] ?? "";
    move(from, to);
    reveal?.(to);
    const again = [...container.querySelectorAll("[data-key]")].find((candidate) => candidate.dataset.key === key);
    const target = again && ((control && again.querySelector("." + CSS.escape(control))) || again.querySelector("button"));
    target?.focus({ preventScroll: false });
  });
}

// A long list that keeps only the rows near the visible part of the window
// in the document: the rows above and below are stood in for by the list's
// padding, so the document's size does not grow with the list. All rows are
// of one height, measured from a drawn row. Rows that stay in view across a
// redraw are kept as they are (with their focus); the others are built anew
// by `renderRow(item, index)`, or rows that leave are given the new items
// when the owner can do that.
//
// The list redraws itself when anything scrolls and when the window changes
// size; its owner calls `render` after showing it, and `setItems` with new
// items, which are drawn where the list last was and checked at the next frame.

// Rows drawn beyond each edge of the window, so that a fling or a Tab
// reaches drawn rows: about this many pixels' worth, and at least a few rows
// (a row of album cards is tall and costly to build).
const marginPixels = 650;
const fewestMarginRows = 3;
// Rows drawn while the list is hidden, when their place is unknown.
const hiddenRows = 30;
// The row height assumed until a row has been measured, unless the owner
// gives a better guess (`options.assumedHeight`): a guess far too small
// builds many rows only to drop them once one is measured.
const defaultAssumedHeight = 65;

export function virtualList(container, renderRow, options = {}) {
  const assumedHeight = options.assumedHeight ?? defaultAssumedHeight;
  // `options.reuse(row, item, index)` may write another item into a drawn
  // row and say so; the list then keeps that row instead of building one.
  const reuse = options.reuse ?? null;
  // `options.numberAt(index)` gives the number the row counter starts from
  // at an item, when not every item is a numbered row (headings between them).
  const numberAt = options.numberAt ?? ((index) => index);
  // `options.measures(row)` says whether a drawn row shows the rows' height;
  // the others (headings) take it from the list's "--row-height", which
  // holds it once measured.
  const measures = options.measures ?? (() => true);
  let items = [];
  let first = 0;
  let rows = [];
  let rowHeight = 0;
  const rowItems = new WeakMap();
  const rowIndexes = new WeakMap();

  const height = () => rowHeight || assumedHeight;
  const margin = () => Math.max(fewestMarginRows, Math.ceil(marginPixels / height()));

  // Where the list sits in the window (the top of its first row, and whether
  // it is shown at all), as last read. Reading it after the page has changed
  // makes the browser lay the page out at once, and again after the rows
  // change; so new items are drawn where the list last was, and the place is
  // read again at the next frame, where the layout is due anyway.
  let place = null;
  let checkPending = false;

  function measure() {
    // A list in a hidden view is known to be hidden without laying out the
    // page (at start the library list fills while the home view shows).
    if (container.closest("[hidden]")) {
      place = { top: 0, shown: false };
      return place;
    }
    const box = container.getBoundingClientRect();
    place = { top: box.top + container.clientTop, shown: box.width > 0 || box.height > 0 };
    return place;
  }

  // The range of rows to draw: those that meet the window, widened by
  // `spare` rows (the margin unless told), or those around `target` when it
  // lies outside that.
  function range(target, where = measure(), spare = margin()) {
    const count = items.length;
    let from = 0;
    let to = Math.min(count, hiddenRows);
    if (where.shown) {
      from = Math.floor(-where.top / height()) - spare;
      to = Math.ceil((window.innerHeight - where.top) / height()) + spare;
    }
    if (target !== undefined && (target < from || target >= to)) {
      from = target - margin();
      to = target + margin() + 1;
    }
    from = Math.max(0, Math.min(from, count));
    return [from, Math.max(from, Math.min(to, count))];
  }

  // After new items were drawn at the last known place: the rows that meet
  // the window now must be among those drawn, or the list is drawn again.
  function checkPlace() {
    checkPending = false;
    if (items.length === 0 && rows.length === 0) return;
    const [from, to] = range(undefined, measure(), 0);
    if (from < first || to > first + rows.length) render();
  }

  function checkSoon() {
    if (checkPending || typeof requestAnimationFrame !== "function") return;
    checkPending = true;
    requestAnimationFrame(checkPlace);
  }

  function draw(from, to, rebuild) {
    const kept = new Map();
    if (!rebuild) rows.forEach((row, offset) => kept.set(first + offset, row));
    const next = new Array(to - from);
    const staying = new Set();
    for (let index = from; index < to; index += 1) {
      const row = kept.get(index);
      if (row && rowItems.get(row) === items[index]) {
        next[index - from] = row;
        staying.add(row);
      }
    }
    // The rows that go may show new items instead. Only a row between the
    // same two staying rows as the item's place is given it, in their order,
    // so that no row moves in the document (a moved row would lose the focus
    // or cost as much as a new one); a row that holds the focus is not given
    // another item.
    const spare = [];
    if (reuse && !rebuild) {
      let gap = 0;
      for (const row of rows) {
        if (staying.has(row)) gap += 1;
        else if (!row.contains(document.activeElement)) spare.push({ row, gap });
      }
    }
    let spareAt = 0;
    let gap = 0;
    for (let index = from; index < to; index += 1) {
      if (next[index - from]) {
        gap += 1;
        continue;
      }
      let row = null;
      while (row === null && spareAt < spare.length && spare[spareAt].gap <= gap) {
        const candidate = spare[spareAt];
        spareAt += 1;
        if (candidate.gap === gap && reuse(candidate.row, items[index], index)) row = candidate.row;
      }
      row ??= renderRow(items[index], index);
      rowItems.set(row, items[index]);
      rowIndexes.set(row, index);
      next[index - from] = row;
      staying.add(row);
    }
    // Rows that stay are never taken out of the document, so a focused row
    // keeps its focus; new rows go in around them.
    for (const row of [...container.children]) if (!staying.has(row)) row.remove();
    let cursor = container.firstChild;
    for (const row of next) {
      if (row === cursor) cursor = cursor.nextSibling;
      else container.insertBefore(row, cursor);
    }
    first = from;
    rows = next;
    container.style.paddingTop = `${from * height()}px`;
    container.style.paddingBottom = `${(items.length - to) * height()}px`;
    // The rows number themselves with a CSS counter, from the first drawn.
    container.style.counterReset = `row ${numberAt(from)}`;
  }

  // Draws the rows around the window, or around `target`. `known` draws them
  // at the place last read, when there is one, and checks it at the next frame.
  function render(target, rebuild = false, known = false) {
    const cached = known && place !== null;
    draw(...range(target, cached ? place : measure()), rebuild);
    if (cached) checkSoon();
    const sample = rowHeight === 0 && place.shown ? rows.find(measures) : undefined;
    if (sample) {
      const measured = sample.getBoundingClientRect().height;
      if (measured > 0) {
        rowHeight = measured;
        container.style.setProperty("--row-height", `${measured}px`);
        if (Math.abs(measured - assumedHeight) > 0.5) draw(...range(target), false);
      }
    }
  }

  const redraw = () => {
    if (items.length > 0 || rows.length > 0) render();
  };
  document.addEventListener("scroll", redraw, { capture: true, passive: true });
  window.addEventListener("resize", () => {
    rowHeight = 0;
    redraw();
  });

  return {
    // Shows new items; `rebuild` builds every row anew (when what a row
    // shows depends on more than its item and that has changed).
    setItems(next, rebuild = false) {
      items = next;
      render(undefined, rebuild, true);
    },
    render,
    get items() {
      return items;
    },
    // The index of a drawn row (or of the row an element is in), or -1.
    indexOf(node) {
      const row = node && [...rows].find((candidate) => candidate === node || candidate.contains(node));
      return row ? rowIndexes.get(row) : -1;
    },
    // The rows that fit in the window, for paging through the list.
    rowsPerWindow() {
      return Math.max(1, Math.floor(window.innerHeight / height()) - 1);
    },
    // Draws the row at `index`, scrolls it into view and gives it.
    reveal(index) {
      if (index < 0 || index >= items.length) return null;
      render(index);
      const row = rows[index - first];
      row.scrollIntoView({ block: "nearest" });
      return row;
    },
  };
}

// The "…" button of a song row, an album card or an artist row, which opens
// its menu.
import { element, setLabel } from "../../platform/dom.js";

export function moreButton(label) {
  const more = element("button", "more", "…");
  more.type = "button";
  more.setAttribute("aria-haspopup", "menu");
  setLabel(more, label);
  return more;
}

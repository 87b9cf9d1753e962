// Cover pictures: the one helper every view uses to show a song's picture.
import { services } from "../platform/services.js";
import { coverAddresses } from "../pure/catalogue-songs.js";
import { iconElement } from "./icons.js";

// A copy of the parsed icon: a long list draws one for every row.
function noteIcon(span) {
  span.replaceChildren(iconElement("note"));
}

// A cover picture for a song (or for nothing). A picture that fails to load
// falls back through the mirrors, then to the note icon.
export function cover(track, small = false) {
  const span = document.createElement("span");
  span.className = small ? "cover small" : "cover";
  span.setAttribute("aria-hidden", "true");
  const addresses = coverAddresses(track, services());
  if (addresses.length === 0) {
    noteIcon(span);
    return span;
  }
  const image = document.createElement("img");
  image.alt = "";
  image.referrerPolicy = "no-referrer";
  image.loading = small ? "lazy" : "eager";
  let index = 0;
  image.addEventListener("error", () => {
    index += 1;
    if (index < addresses.length) image.src = addresses[index];
    else noteIcon(span);
  });
  image.src = addresses[0];
  span.append(image);
  return span;
}

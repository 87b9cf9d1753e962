// What the library view lists, all of it: only the rows near the window are
// drawn, but playing, "Play all", the count, the selection and the keys work
// on the whole list. The songs of the table, and the albums or artists of
// the grid or the list (none while the table shows).
let songs = [];
let groups = [];

export function shownSongs() {
  return songs;
}

export function setShownSongs(list) {
  songs = list;
}

export function shownGroups() {
  return groups;
}

export function setShownGroups(list) {
  groups = list;
}

// Library changes as the host sends them after each change is durable:
// {"added": [Track…], "removed": ["id"…]}. Reading one keeps only what can be
// used; applying one is idempotent by id, so a change that the page already
// holds (from a library read, or its own removal) changes nothing.

const localId = /^[0-9a-f]{64}$/;
const trackKeys = ["id", "title", "artist", "album", "ext", "art"];

function isTrack(value) {
  return typeof value === "object" && value !== null && typeof value.id === "string" && localId.test(value.id);
}

// The usable part of a change, or null when there is none: the added
// entries that are tracks with a library id, the removed ids that are texts.
export function readDelta(payload) {
  if (typeof payload !== "object" || payload === null) return null;
  const added = Array.isArray(payload.added) ? payload.added.filter(isTrack) : [];
  const removed = Array.isArray(payload.removed) ? payload.removed.filter((id) => typeof id === "string") : [];
  if (added.length === 0 && removed.length === 0) return null;
  return { added, removed };
}

function sameTrack(first, second) {
  return trackKeys.every((key) => first[key] === second[key]);
}

// Applies a change to the library's list and its index by id, in place:
// removals first, then additions. An added id that is already there keeps
// its place (and its object, when nothing differs); a new one goes to the
// end, where the host's order puts it. `make(track, known)` gives the
// object kept for an added track (the song it changes, if any, as
// `known`); the record itself by default. Gives whether anything changed.
export function applyDelta(tracks, index, delta, make = (track) => track) {
  let changed = false;
  const gone = new Set(delta.removed.filter((id) => index.has(id)));
  if (gone.size > 0) {
    let kept = 0;
    for (const track of tracks) if (!gone.has(track.id)) tracks[kept++] = track;
    tracks.length = kept;
    for (const id of gone) index.delete(id);
    changed = true;
  }
  for (const track of delta.added) {
    const known = index.get(track.id);
    if (known && sameTrack(known, track)) continue;
    const song = make(track, known);
    if (known) tracks[tracks.indexOf(known)] = song;
    else tracks.push(song);
    index.set(track.id, song);
    changed = true;
  }
  return changed;
}

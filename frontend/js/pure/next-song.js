// What follows the current song, and how: the rules the page gives the host's
// player so that it can go on into the next song by itself (gapless, or
// crossfading), and the loudness mode each song plays with. No document, no
// state: the callers pass what they know.

// The id that the natural end of the current song plays next, or null when
// the queue ends there (the similar-songs continuation, or "Finished", is
// then the page's to start). `playable(id)` tells a song that can play.
export function upcomingId({ queue, selectedId, repeat, repeatOne }, playable = () => true) {
  if (!selectedId) return null;
  const index = queue.indexOf(selectedId);
  if (index < 0) return null;
  if (repeatOne) return selectedId;
  for (let offset = 1; offset <= queue.length; offset += 1) {
    const target = index + offset;
    if (target >= queue.length && !repeat) return null;
    const id = queue[target % queue.length];
    if (playable(id)) return id;
  }
  return null;
}

function text(value) {
  return typeof value === "string" ? value : "";
}

// The album a song belongs to: its album's name and its album artist (the
// artist when the tags name none). A song without an album belongs to none.
export function albumKey(song, detail) {
  const album = text(song && song.album).trim();
  if (!album) return "";
  const artist = text(detail && detail.albumArtist).trim() || text(song.artist).trim();
  return `${album}\u0000${artist}`;
}

function position(detail) {
  const disc = detail && Number.isFinite(detail.disc) ? detail.disc : 0;
  const track = detail && Number.isFinite(detail.track) ? detail.track : 0;
  return track > 0 ? disc * 10000 + track : 0;
}

// Whether `next` continues `current`'s album in order: the same album, and,
// where both know their place in it, a later one. An album played in order
// is never crossfaded: its songs run into each other as recorded.
export function continuesAlbum(current, next, detailOf = () => undefined) {
  if (!current || !next || current.id === next.id) return false;
  const key = albumKey(current, detailOf(current.id));
  if (!key || key !== albumKey(next, detailOf(next.id))) return false;
  const here = position(detailOf(current.id));
  const there = position(detailOf(next.id));
  return here === 0 || there === 0 || there > here;
}

// How the host goes on into the next song: "crossfade" when the listener
// crossfades and the two are not one album in order, else "gapless".
export function transitionTo(current, next, { crossfade, shuffle }, detailOf) {
  if (!(crossfade > 0)) return "gapless";
  if (!shuffle && continuesAlbum(current, next, detailOf)) return "gapless";
  return "crossfade";
}

// The loudness mode a song plays with. "automatic" evens out albums as
// albums when the queue is one album played in order, and songs one by one
// otherwise.
export function normalisationFor(setting, { queueSongs, shuffle }, detailOf = () => undefined) {
  if (setting === "track" || setting === "album") return setting;
  if (setting !== "automatic") return "off";
  if (shuffle || queueSongs.length < 2) return "track";
  const key = albumKey(queueSongs[0], detailOf(queueSongs[0].id));
  if (!key) return "track";
  for (const song of queueSongs) if (albumKey(song, detailOf(song.id)) !== key) return "track";
  return "album";
}

// The forgiving word filter of the library: accents and case are folded away,
// a word may sit anywhere in a song's text, and a word of three or more
// characters may also be one typo away from the start of a word.
// Lengths and positions count UTF-16 code units, as the platform's strings do.

const combiningMarks = /[\u0300-\u036f]/g;
const tokenBreak = /[^\p{L}\p{N}]+/u;

export function fold(value) {
  if (value === undefined || value === null) return "";
  return String(value).normalize("NFD").replace(combiningMarks, "").toLowerCase();
}

// True when the texts are equal or one insertion, deletion, replacement or
// swap of two neighbouring characters apart.
export function oneEdit(first, second) {
  if (Math.abs(first.length - second.length) > 1) return false;
  const [a, b] = first.length <= second.length ? [first, second] : [second, first];
  let i = 0;
  while (i < a.length && a[i] === b[i]) i += 1;
  if (i === a.length) return true;
  if (a.length !== b.length) return a.slice(i) === b.slice(i + 1);
  if (a.slice(i + 1) === b.slice(i + 1)) return true;
  return a[i] === b[i + 1] && a[i + 1] === b[i] && a.slice(i + 2) === b.slice(i + 2);
}

// A word of at least 3 characters matches a token when it is one edit away
// from the token's start, cut one shorter, as long, or one longer than it.
export function matchesPrefix(input, token) {
  const length = input.length;
  if (length < 3) return false;
  return [length - 1, length, length + 1].some((n) => oneEdit(input, token.slice(0, n)));
}

// The words of a filter text: folded, trimmed, cut at white space.
export function filterWords(text) {
  const folded = fold(text).trim();
  return folded ? folded.split(/\s+/) : [];
}

// The folded text a song is matched against and its word tokens, kept per
// song object: folding is the larger part of filtering a big library, and a
// library read brings new objects, so the kept values never go stale.
const fields = new WeakMap();

export function searchField(song) {
  let known = fields.get(song);
  if (!known) {
    const field = [song.title, song.artist, song.album].map(fold).join(" ");
    known = { field, tokens: field.split(tokenBreak).filter(Boolean) };
    fields.set(song, known);
  }
  return known;
}

export function wordMatches(word, field, tokens) {
  return field.includes(word) || tokens.some((token) => matchesPrefix(word, token));
}

// The songs that every word matches, in their order.
export function filterSongs(songs, text) {
  const words = filterWords(text);
  if (words.length === 0) return songs;
  return songs.filter((song) => {
    const { field, tokens } = searchField(song);
    return words.every((word) => wordMatches(word, field, tokens));
  });
}

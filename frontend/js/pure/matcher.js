// The forgiving word filter of the library: accents and case are folded away,
// a word may sit anywhere in a song's text, and a word of three or more
// characters may also be one typo away from the start of a word.
// Lengths and positions count UTF-16 code units, as the platform's strings do.

const combiningMarks = /[\u0300-\u036f]/g;
const tokenBreak = /[^\p{L}\p{N}]+/u;

const nonAscii = /[^\x00-\x7f]/;

export function fold(value) {
  if (value === undefined || value === null) return "";
  const text = String(value);
  // ASCII text has nothing to decompose and no combining marks, and
  // normalising is most of the cost of folding a large library.
  if (!nonAscii.test(text)) return text.toLowerCase();
  return text.normalize("NFD").replace(combiningMarks, "").toLowerCase();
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

// Whether `word` is within one edit of the token's first `count` code units
// (the whole token when it is shorter): oneEdit on the token's start, without
// cutting a new string for every comparison.
function oneEditFromStart(word, token, count) {
  const start = Math.min(count, token.length);
  if (Math.abs(word.length - start) > 1) return false;
  // a is the shorter text (the word when the lengths are equal), b the other.
  const wordShorter = word.length <= start;
  const a = wordShorter ? word : token;
  const b = wordShorter ? token : word;
  const length = wordShorter ? word.length : start;
  let i = 0;
  while (i < length && a.charCodeAt(i) === b.charCodeAt(i)) i += 1;
  if (i === length) return true;
  if (word.length !== start) return sameRun(a, i, b, i + 1, length - i);
  if (sameRun(a, i + 1, b, i + 1, length - i - 1)) return true;
  return a.charCodeAt(i) === b.charCodeAt(i + 1) && a.charCodeAt(i + 1) === b.charCodeAt(i) &&
    sameRun(a, i + 2, b, i + 2, length - i - 2);
}

function sameRun(a, aFrom, b, bFrom, count) {
  for (let k = 0; k < count; k += 1) if (a.charCodeAt(aFrom + k) !== b.charCodeAt(bFrom + k)) return false;
  return true;
}

// A word of at least 3 characters matches a token when it is one edit away
// from the token's start, cut one shorter, as long, or one longer than it.
export function matchesPrefix(input, token) {
  const length = input.length;
  if (length < 3) return false;
  // One edit leaves one of these pairs of the first two characters equal;
  // most tokens of a library fail here at once.
  const first = input.charCodeAt(0);
  const second = input.charCodeAt(1);
  const tokenFirst = token.charCodeAt(0);
  const tokenSecond = token.charCodeAt(1);
  if (first !== tokenFirst && second !== tokenSecond && first !== tokenSecond && second !== tokenFirst) return false;
  return oneEditFromStart(input, token, length - 1) || oneEditFromStart(input, token, length) ||
    oneEditFromStart(input, token, length + 1);
}

// The words of a filter text: folded, trimmed, cut at white space.
export function filterWords(text) {
  const folded = fold(text).trim();
  return folded ? folded.split(/\s+/) : [];
}

// Each distinct token of the library once, by number. A keystroke decides
// whether a word fuzzily matches a token once per distinct token, not once
// per song that holds it: artists, albums and common title words repeat
// across thousands of songs.
const tokenNumbers = new Map();
const tokenTexts = [];

function tokenNumber(token) {
  let number = tokenNumbers.get(token);
  if (number === undefined) {
    number = tokenTexts.length;
    tokenTexts.push(token);
    tokenNumbers.set(token, number);
  }
  return number;
}

// The folded text a song is matched against and the numbers of its word
// tokens, kept on the song object under a private symbol (a lookup there is
// much cheaper than in a map, and a symbol stays out of JSON and of the
// song's keys). The library prepares them when it changes, so a keystroke
// only compares; a song that is not prepared yet is prepared on first use. A
// library change that alters a song brings a new object, so the kept values
// never go stale.
const prepared = Symbol("search field");

export function searchField(song) {
  return song[prepared] ?? prepare(song);
}

function prepare(song) {
  const field = [song.title, song.artist, song.album].map(fold).join(" ");
  const tokens = nonAscii.test(field) ? field.split(tokenBreak).filter(Boolean) : asciiTokens(field);
  const numbers = new Uint32Array(tokens.length);
  for (let index = 0; index < tokens.length; index += 1) numbers[index] = tokenNumber(tokens[index]);
  const known = { field, tokens: numbers };
  // A frozen song is matched all the same, only prepared anew each time.
  if (Object.isExtensible(song)) Object.defineProperty(song, prepared, { value: known });
  return known;
}

// The tokens of an ASCII text, where the letters and numbers are a-z, A-Z
// and 0-9: the same pieces as splitting at tokenBreak, without the cost of a
// Unicode regular expression over every song of a large library.
function asciiTokens(text) {
  const tokens = [];
  let start = -1;
  for (let index = 0; index <= text.length; index += 1) {
    const code = index < text.length ? text.charCodeAt(index) : 0;
    const inToken = (code >= 97 && code <= 122) || (code >= 48 && code <= 57) || (code >= 65 && code <= 90);
    if (inToken && start < 0) start = index;
    if (!inToken && start >= 0) {
      tokens.push(text.slice(start, index));
      start = -1;
    }
  }
  return tokens;
}

const unknown = 0;
const noMatch = 1;
const fuzzyMatch = 2;

// The songs that one word matches, in their order. What the word says about
// each distinct token is found on demand and kept for the rest of the pass.
function filterByWord(songs, word) {
  const fuzzy = word.length >= 3;
  let verdicts = new Uint8Array(fuzzy ? tokenTexts.length : 0);
  const shown = [];
  for (let index = 0; index < songs.length; index += 1) {
    const song = songs[index];
    const { field, tokens } = song[prepared] ?? prepare(song);
    if (field.includes(word)) {
      shown.push(song);
      continue;
    }
    if (!fuzzy) continue;
    for (let at = 0; at < tokens.length; at += 1) {
      const number = tokens[at];
      // A song prepared during this pass may bring tokens the table lacks.
      if (number >= verdicts.length) {
        const larger = new Uint8Array(tokenTexts.length);
        larger.set(verdicts);
        verdicts = larger;
      }
      if (verdicts[number] === unknown) verdicts[number] = matchesPrefix(word, tokenTexts[number]) ? fuzzyMatch : noMatch;
      if (verdicts[number] === fuzzyMatch) {
        shown.push(song);
        break;
      }
    }
  }
  return shown;
}

function filterByWords(songs, words) {
  let shown = songs;
  for (const word of words) shown = filterByWord(shown, word);
  return shown;
}

// The songs that every word matches, in their order: a word matches when the
// song's folded text contains it, or when it fuzzily matches the start of one
// of its tokens.
export function filterSongs(songs, text) {
  const words = filterWords(text);
  return words.length === 0 ? songs : filterByWords(songs, words);
}

// Whether every song that the words `after` match is also matched by the
// words `before`, so that filtering the last answer again gives the same
// songs as filtering them all. That holds when each earlier word only grew at
// its end and more words may follow: a longer word matches fewer texts. It
// fails when a word grows from 2 characters to 3, where fuzzy matching begins.
export function narrows(before, after) {
  if (after.length < before.length) return false;
  return before.every((word, index) => after[index].startsWith(word) && (word.length >= 3 || after[index].length < 3));
}

function sameSongs(first, second) {
  if (first === second) return true;
  if (first.length !== second.length) return false;
  for (let index = 0; index < first.length; index += 1) if (first[index] !== second[index]) return false;
  return true;
}

// A filter that remembers its last answer: typing on in the same list only
// tries the songs that were still shown.
export function narrowingFilter() {
  let last = null;
  return (songs, text) => {
    const words = filterWords(text);
    if (words.length === 0) {
      last = null;
      return songs;
    }
    const from = last && narrows(last.words, words) && sameSongs(last.songs, songs) ? last.shown : songs;
    const shown = filterByWords(from, words);
    last = { songs, words, shown };
    return shown;
  };
}

// The forgiving word filter of the library: accents and case are folded away,
// a word may sit anywhere in a song's text, and a word of three or more
// characters may also be one typo away from the start of a word.
// Lengths and positions count UTF-16 code units, as the platform's strings do.

import { tableOf } from "./song-table.js";

const combiningMarks = /[\u0300-\u036f]/g;
const tokenBreak = /[^\p{L}\p{N}]+/u;

const nonAscii = /[^\x00-\x7f]/;
const eachNonAscii = /[^\x00-\x7f]/g;
// Text beyond the Latin letters (up to U+024F) and the combining marks that
// folding drops.
const beyondLatin = /[^\x00-\u024f\u0300-\u036f]/;

export function fold(value) {
  if (value === undefined || value === null) return "";
  const text = String(value);
  // ASCII text has nothing to decompose and no combining marks, and
  // normalising is most of the cost of folding a large library.
  if (!nonAscii.test(text)) return text.toLowerCase();
  // A Latin letter decomposes into letters and marks that are dropped, none
  // of which reorders or joins with its neighbours, and none of them changes
  // case by context: such text folds one character at a time, and the few
  // characters that are not ASCII are looked up.
  if (!beyondLatin.test(text)) return text.replace(eachNonAscii, latinFold).toLowerCase();
  return text.normalize("NFD").replace(combiningMarks, "").toLowerCase();
}

// Each Latin character folded on its own, worked out when first met.
const latinFolds = [];

function latinFold(character) {
  const code = character.charCodeAt(0);
  let folded = latinFolds[code];
  if (folded === undefined) {
    folded = character.normalize("NFD").replace(combiningMarks, "").toLowerCase();
    latinFolds[code] = folded;
  }
  return folded;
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

// Whether `word` is within one edit of the first `count` code units of the
// token at `start`..`end` of `text` (the whole token when it is shorter):
// oneEdit on the token's start, without cutting a new string for every
// comparison.
function oneEditFromStart(word, text, start, end, count) {
  const size = Math.min(count, end - start);
  if (Math.abs(word.length - size) > 1) return false;
  // The shorter of the two (the word when the lengths are equal) is a, the
  // other b; each with the offset where it starts.
  const wordShorter = word.length <= size;
  const a = wordShorter ? word : text;
  const b = wordShorter ? text : word;
  const aAt = wordShorter ? 0 : start;
  const bAt = wordShorter ? start : 0;
  const length = wordShorter ? word.length : size;
  let i = 0;
  while (i < length && a.charCodeAt(aAt + i) === b.charCodeAt(bAt + i)) i += 1;
  if (i === length) return true;
  if (word.length !== size) return sameRun(a, aAt + i, b, bAt + i + 1, length - i);
  if (sameRun(a, aAt + i + 1, b, bAt + i + 1, length - i - 1)) return true;
  return a.charCodeAt(aAt + i) === b.charCodeAt(bAt + i + 1) && a.charCodeAt(aAt + i + 1) === b.charCodeAt(bAt + i) &&
    sameRun(a, aAt + i + 2, b, bAt + i + 2, length - i - 2);
}

function sameRun(a, aFrom, b, bFrom, count) {
  for (let k = 0; k < count; k += 1) if (a.charCodeAt(aFrom + k) !== b.charCodeAt(bFrom + k)) return false;
  return true;
}

// A word of at least 3 characters matches a token when it is one edit away
// from the token's start, cut one shorter, as long, or one longer than it.
export function matchesPrefix(input, token) {
  return input.length >= 3 && matchesPrefixAt(input, token, 0, token.length);
}

// matchesPrefix for the token at `start`..`end` of `text`, a word of at
// least 3 characters.
function matchesPrefixAt(input, text, start, end) {
  const length = input.length;
  // Where the one edit falls decides which of the first three characters
  // stay equal: past the second, the first two; at the second, the first
  // and one of the two after it, moved by at most one place; at the first,
  // the next two in place (replaced), one place back (the first deleted),
  // one place on (a character put before it), or the first two swapped.
  // Most tokens of a library fail here at once. The third character may lie
  // beyond the start that is compared; that only lets a token through.
  const w0 = input.charCodeAt(0);
  const w1 = input.charCodeAt(1);
  const w2 = input.charCodeAt(2);
  const t0 = text.charCodeAt(start);
  const t1 = start + 1 < end ? text.charCodeAt(start + 1) : NaN;
  const t2 = start + 2 < end ? text.charCodeAt(start + 2) : NaN;
  const possible = (t0 === w0 && (t1 === w1 || t2 === w2 || t1 === w2 || t2 === w1)) || (t1 === w1 && t2 === w2) ||
    (t0 === w1 && (t1 === w2 || t1 === w0)) || (t1 === w0 && t2 === w1);
  if (!possible) return false;
  return oneEditFromStart(input, text, start, end, length - 1) || oneEditFromStart(input, text, start, end, length) ||
    oneEditFromStart(input, text, start, end, length + 1);
}

// The words of a filter text: folded, trimmed, cut at white space.
export function filterWords(text) {
  const folded = fold(text).trim();
  return folded ? folded.split(/\s+/) : [];
}

// Each distinct token of the library once, by number. Once a song's tokens
// are numbered, a keystroke decides whether a word fuzzily matches a token
// once per distinct token, not once per song that holds it: artists, albums
// and common title words repeat across thousands of songs. The numbers are
// found through a hash table of their own, keyed by the characters where
// they stand in a song's text: a token seen before (most of them) is then
// found without cutting it out as a new string, which a large library would
// pay for hundreds of thousands of times, and for again in collecting them.
const tokenTexts = [];
let tokenHashes = new Int32Array(1024);
// Open addressing: each slot holds a token's number plus one, 0 when free,
// and at most half of the slots are taken.
let slots = new Int32Array(2048);

function hashAt(text, start, end) {
  let hash = 0x811c9dc5 | 0;
  for (let index = start; index < end; index += 1) hash = Math.imul(hash ^ text.charCodeAt(index), 16777619);
  return hash;
}

function sameTextAt(token, text, start, end) {
  if (token.length !== end - start) return false;
  for (let index = 0; index < token.length; index += 1) {
    if (token.charCodeAt(index) !== text.charCodeAt(start + index)) return false;
  }
  return true;
}

// The number of the token at `start`..`end` of `text`.
function tokenNumber(text, start, end) {
  const hash = hashAt(text, start, end);
  const mask = slots.length - 1;
  let slot = hash & mask;
  for (let held = slots[slot]; held !== 0; held = slots[slot]) {
    const number = held - 1;
    if (tokenHashes[number] === hash && sameTextAt(tokenTexts[number], text, start, end)) return number;
    slot = (slot + 1) & mask;
  }
  const number = tokenTexts.length;
  tokenTexts.push(start === 0 && end === text.length ? text : text.slice(start, end));
  if (number === tokenHashes.length) {
    const larger = new Int32Array(number * 2);
    larger.set(tokenHashes);
    tokenHashes = larger;
  }
  tokenHashes[number] = hash;
  slots[slot] = number + 1;
  if (tokenTexts.length * 2 > slots.length) rehash(slots.length * 2);
  return number;
}

function rehash(size) {
  slots = new Int32Array(size);
  const mask = size - 1;
  for (let number = 0; number < tokenTexts.length; number += 1) {
    let slot = tokenHashes[number] & mask;
    while (slots[slot] !== 0) slot = (slot + 1) & mask;
    slots[slot] = number + 1;
  }
}

// What a song is matched against, kept on the song object under a private
// symbol (a lookup there is much cheaper than in a map, and a symbol stays
// out of JSON and of the song's keys): its folded texts, and the numbers of
// their word tokens. The artist and the album come back in song after song
// (the library shares one copy of each name), so each distinct one is
// folded and its tokens numbered once, and its songs share that part; a
// pass decides whether a word matches it once too. Folding the three texts
// apart gives what folding them joined with spaces gives, as a space stops
// any accent or case rule from reaching across, and as a word holds no white
// space, it matches the joined text exactly where it matches one of them.
// A title is folded for each song. Preparing comes in two steps, because
// numbering the tokens of every title takes longer than folding it: the
// folded texts first, enough for any keystroke, and the title's numbers
// later (`prepareTokens`); until then the tokens of an ASCII title are found
// while matching, by walking its characters. The library prepares songs
// when it changes, so a keystroke only compares; a song that is not
// prepared yet is prepared on first use. A library change that alters a
// song brings a new object, so the kept values never go stale; a copy of a
// song (which would carry the symbol along) is prepared anew, as the values
// name the song they were made for.
const prepared = Symbol("search field");

export function searchField(song) {
  const table = tableOf(song);
  if (table !== null) return tableField(table, song);
  const known = song[prepared];
  return known !== undefined && known.song === song ? known : prepare(song);
}

// The library's songs (pure/song-table.js) keep the same values in their
// table's columns, by row, rather than an object of their own each: the
// folded title, the numbers of its tokens in the table's pool, and a part
// per distinct name (artist or album) of the table. A row whose texts change
// has them dropped by the table and prepared again.
const emptyName = -1;

function tableTitle(table, row) {
  let folded = table.folded[row];
  if (folded === undefined) {
    const text = part(table.titles[row]);
    const ascii = isAscii(text);
    folded = ascii ? text.toLowerCase() : fold(text);
    table.folded[row] = folded;
    if (!ascii && !isAscii(folded)) table.setTokens(row, unicodeNumbers(folded));
  }
  return folded;
}

function tableName(table, number) {
  if (number === emptyName) return sharedPart("");
  let known = table.nameParts[number];
  if (known === undefined) {
    const folded = fold(table.names[number]);
    const tokens = isAscii(folded) ? asciiNumbers(folded) : unicodeNumbers(folded);
    known = { folded, tokens, pass: 0, matched: false };
    table.nameParts[number] = known;
  }
  return known;
}

function tableTokens(table, row) {
  const start = table.tokenStart[row];
  return start < 0 ? null : table.tokenPool.subarray(start, start + table.tokenCount[row]);
}

// What searchField gives for a song of a table, made when asked (the filter
// itself reads the columns).
function tableField(table, song) {
  const row = song.row;
  const title = tableTitle(table, row);
  return {
    song,
    title,
    titleTokens: tableTokens(table, row),
    artist: tableName(table, table.artists[row]),
    album: tableName(table, table.albums[row]),
  };
}

// Each artist and album text met, folded, with its tokens numbered, by the
// text as the song holds it. `pass` and `matched` keep the answer of the
// last filter pass that asked. Emptied when it grows large, so that the
// names of songs long gone do not stay.
let sharedParts = new Map();
const sharedPartsLimit = 1 << 16;

function sharedPart(value) {
  const text = part(value);
  let known = sharedParts.get(text);
  if (known === undefined) {
    const folded = fold(text);
    const tokens = isAscii(folded) ? asciiNumbers(folded) : unicodeNumbers(folded);
    known = { folded, tokens, pass: 0, matched: false };
    if (sharedParts.size >= sharedPartsLimit) sharedParts = new Map();
    sharedParts.set(text, known);
  }
  return known;
}

function prepare(song) {
  const text = part(song.title);
  const ascii = isAscii(text);
  const title = ascii ? text.toLowerCase() : fold(text);
  // Other texts are cut with a Unicode expression once, here: walking them
  // while matching would need it for every character.
  const known = {
    song,
    title,
    titleTokens: ascii || isAscii(title) ? null : unicodeNumbers(title),
    artist: sharedPart(song.artist),
    album: sharedPart(song.album),
  };
  // A plain property: defining one that is not enumerable costs about as
  // much as the rest of preparing the song. A frozen song is matched all
  // the same, only prepared anew each time.
  if (Object.isExtensible(song)) song[prepared] = known;
  return known;
}

function part(value) {
  if (typeof value === "string") return value;
  return value === undefined || value === null ? "" : String(value);
}

// A loop over the characters of a short text costs less than calling a
// regular expression, which preparing pays for every song.
function isAscii(text) {
  for (let index = 0; index < text.length; index += 1) if (text.charCodeAt(index) > 0x7f) return false;
  return true;
}

// A plain array of small numbers: allocating a typed array per song costs
// several times more, which a large library pays in full.
function unicodeNumbers(text) {
  const tokens = text.split(tokenBreak);
  const numbers = [];
  for (const token of tokens) if (token) numbers.push(tokenNumber(token, 0, token.length));
  return numbers;
}

// Numbers the song's tokens, the second step of preparing it.
export function prepareTokens(song) {
  const table = tableOf(song);
  if (table !== null) {
    const title = tableTitle(table, song.row);
    if (table.tokenStart[song.row] < 0) table.setTokens(song.row, asciiNumbers(title));
    return;
  }
  const known = searchField(song);
  if (known.titleTokens === null) known.titleTokens = asciiNumbers(known.title);
}

// The numbers of the tokens of an ASCII text, where the letters and numbers
// are a-z, A-Z and 0-9: the same pieces as splitting at tokenBreak, without
// the cost of a Unicode regular expression over every song of a large
// library.
function asciiNumbers(text) {
  const numbers = [];
  let start = -1;
  for (let index = 0; index <= text.length; index += 1) {
    const inToken = index < text.length && asciiWordCode(text.charCodeAt(index));
    if (inToken && start < 0) start = index;
    if (!inToken && start >= 0) {
      numbers.push(tokenNumber(text, start, index));
      start = -1;
    }
  }
  return numbers;
}

function asciiWordCode(code) {
  return (code >= 97 && code <= 122) || (code >= 48 && code <= 57) || (code >= 65 && code <= 90);
}

// Whether the word (3 characters or more) fuzzily matches a token of an
// ASCII text whose tokens are not numbered: the title of a song. Each token
// is compared where it stands (most fail on their first three characters),
// which costs less than cutting it out to look up an earlier answer.
function fuzzyInText(word, text) {
  const length = text.length;
  let index = 0;
  while (index < length) {
    while (index < length && !asciiWordCode(text.charCodeAt(index))) index += 1;
    if (index >= length) return false;
    const start = index;
    while (index < length && asciiWordCode(text.charCodeAt(index))) index += 1;
    if (matchesPrefixAt(word, text, start, index)) return true;
  }
  return false;
}

const unknown = 0;
const noMatch = 1;
const fuzzyMatch = 2;

// Counts the filter passes, so that a shared part can tell whether it was
// asked in this one.
let passes = 0;

// The songs that one word matches, in their order. What the word says about
// each distinct token, artist and album is found on demand and kept for the
// rest of the pass.
function filterByWord(songs, word) {
  const pass = (passes += 1);
  const fuzzy = word.length >= 3;
  let verdicts = new Uint8Array(fuzzy ? tokenTexts.length : 0);
  const matchesToken = (tokens, from = 0, to = tokens.length) => {
    for (let at = from; at < to; at += 1) {
      const number = tokens[at];
      // A song prepared during this pass may bring tokens the table lacks.
      if (number >= verdicts.length) {
        const larger = new Uint8Array(tokenTexts.length);
        larger.set(verdicts);
        verdicts = larger;
      }
      if (verdicts[number] === unknown) {
        const token = tokenTexts[number];
        verdicts[number] = matchesPrefixAt(word, token, 0, token.length) ? fuzzyMatch : noMatch;
      }
      if (verdicts[number] === fuzzyMatch) return true;
    }
    return false;
  };
  const matchesShared = (shared) => {
    if (shared.pass !== pass) {
      shared.pass = pass;
      shared.matched = shared.folded.includes(word) || (fuzzy && matchesToken(shared.tokens));
    }
    return shared.matched;
  };
  const shown = [];
  for (let index = 0; index < songs.length; index += 1) {
    const song = songs[index];
    const table = tableOf(song);
    if (table !== null) {
      const row = song.row;
      const title = tableTitle(table, row);
      if (matchesShared(tableName(table, table.artists[row])) || matchesShared(tableName(table, table.albums[row])) ||
        title.includes(word)) {
        shown.push(song);
        continue;
      }
      if (!fuzzy) continue;
      const start = table.tokenStart[row];
      if (start >= 0) {
        if (matchesToken(table.tokenPool, start, start + table.tokenCount[row])) shown.push(song);
        continue;
      }
      if (fuzzyInText(word, title)) shown.push(song);
      continue;
    }
    let known = song[prepared];
    if (known === undefined || known.song !== song) known = prepare(song);
    if (matchesShared(known.artist) || matchesShared(known.album) || known.title.includes(word)) {
      shown.push(song);
      continue;
    }
    if (!fuzzy) continue;
    if (known.titleTokens !== null) {
      if (matchesToken(known.titleTokens)) shown.push(song);
      continue;
    }
    if (fuzzyInText(word, known.title)) shown.push(song);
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
  return before.every((word, index) => narrowsWord(word, after[index]));
}

function narrowsWord(before, after) {
  return after.startsWith(before) && (before.length >= 3 || after.length < 3);
}

function sameSongs(first, second) {
  if (first === second) return true;
  if (first.length !== second.length) return false;
  for (let index = 0; index < first.length; index += 1) if (first[index] !== second[index]) return false;
  return true;
}

// A filter that remembers its last answer word by word: the songs left after
// the first word, after the first two, and so on. Typing on in the same list
// only tries the songs that were still shown, and a word typed, changed or
// deleted after others starts from the songs those others left, which stay
// the same: each step filters the same songs by the same word as before.
export function narrowingFilter() {
  let last = null;
  return (songs, text) => {
    const words = filterWords(text);
    if (words.length === 0) {
      last = null;
      return songs;
    }
    const before = last && sameSongs(last.songs, songs) ? last : null;
    const steps = [before ? before.steps[0] : songs];
    for (let index = 0; index < words.length; index += 1) {
      const word = words[index];
      const from = steps[index];
      // The same songs as last time, and a word that matches no more than
      // the one then: its answer is within the one then.
      const within = before !== null && index < before.words.length && from === before.steps[index] &&
        narrowsWord(before.words[index], word);
      if (within && word === before.words[index]) steps.push(before.steps[index + 1]);
      else steps.push(filterByWord(within ? before.steps[index + 1] : from, word));
    }
    last = { songs, words, steps };
    return steps[words.length];
  };
}

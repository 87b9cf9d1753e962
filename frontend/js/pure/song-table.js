// The library's songs as the page keeps them: columns instead of an object
// of six texts per song. Each song has a row; its id is kept as the 32
// bytes of its digest (made into text only when asked for), its title as a
// text of its own, its artist, album, file type and cover type as numbers
// into one table of names that holds each distinct text once. What the views hold is
// a small object per song (its row) whose fields read the columns, so that
// `song.title` reads as it always did, and a large library costs a few
// dozen bytes a song instead of several hundred.
//
// Rows are never reused: a song changed by the host (its tags read again)
// keeps its row, its texts replaced and a new object made for it, as the
// filter and the views expect a changed song to be another object; a
// removed song's row stays empty. A new reading of the whole library starts
// a new table.
//
// The filter's texts for a song (its folded title and the numbers of its
// title's words) are kept here too, by row, and dropped when the row's
// texts change (matcher.js fills them).

const textKeys = ["id", "title", "artist", "album", "ext", "art"];

// Lower-case hexadecimal, both ways.
const hexCharCodes = [..."0123456789abcdef"].map((character) => character.charCodeAt(0));
const nibbleOf = new Int8Array(128).fill(-1);
hexCharCodes.forEach((code, value) => {
  nibbleOf[code] = value;
});

// Writes the 32 bytes of a lower-case SHA-256 hex id at `at`; false for any
// other text (some bytes may then be written).
export function writeDigest(id, bytes, at) {
  if (typeof id !== "string" || id.length !== 64) return false;
  for (let index = 0; index < 32; index += 1) {
    const high = id.charCodeAt(2 * index);
    const low = id.charCodeAt(2 * index + 1);
    const value = high < 128 && low < 128 ? (nibbleOf[high] << 4) | nibbleOf[low] : -1;
    if (value < 0 || nibbleOf[high] < 0 || nibbleOf[low] < 0) return false;
    bytes[at + index] = value;
  }
  return true;
}

const hexCodes = new Array(64);

function hexOf(bytes, at) {
  for (let index = 0; index < 32; index += 1) {
    const value = bytes[at + index];
    hexCodes[2 * index] = hexCharCodes[value >> 4];
    hexCodes[2 * index + 1] = hexCharCodes[value & 15];
  }
  return String.fromCharCode.apply(null, hexCodes);
}

// Grows a typed array, keeping its values.
function grown(array, size) {
  if (size <= array.length) return array;
  const larger = new array.constructor(array.length === 0 ? size : Math.max(size, array.length * 2, 64));
  larger.set(array);
  return larger;
}

export class SongTable {
  constructor() {
    this.rows = 0;
    // 32 bytes a row; the ids that are no lower-case digest (none that the
    // host writes) by row beside.
    this.digests = new Uint8Array(0);
    this.textIds = new Map();
    this.titles = [];
    // Numbers into `names`; -1 for a field the song does not have.
    this.artists = new Int32Array(0);
    this.albums = new Int32Array(0);
    this.exts = new Int32Array(0);
    this.arts = new Int32Array(0);
    this.names = [];
    this.nameNumbers = new Map();
    // The filter's prepared texts, by row (see matcher.js); undefined until prepared.
    this.folded = [];
    this.tokenStart = new Int32Array(0);
    this.tokenCount = new Uint8Array(0);
    this.tokenPool = new Int32Array(0);
    this.tokenPoolSize = 0;
    // The filter's part for each name, by its number (matcher.js).
    this.nameParts = [];
    this.Song = songClass(this);
  }

  // The number of a name, added when the table lacks it; -1 for a missing field.
  nameNumber(text) {
    if (text === undefined) return -1;
    let number = this.nameNumbers.get(text);
    if (number === undefined) {
      number = this.names.length;
      this.names.push(text);
      this.nameNumbers.set(text, number);
    }
    return number;
  }

  // Room for `rows` rows in all; a reading of the whole library reserves
  // its count at once, so the columns are never larger than it.
  reserve(rows) {
    this.digests = grown(this.digests, rows * 32);
    this.artists = grown(this.artists, rows);
    this.albums = grown(this.albums, rows);
    this.exts = grown(this.exts, rows);
    this.arts = grown(this.arts, rows);
    this.tokenStart = grown(this.tokenStart, rows);
    this.tokenCount = grown(this.tokenCount, rows);
  }

  // A new row for a track record ({id, title, artist, album, ext, art});
  // gives its song object.
  add(track) {
    const row = this.rows;
    this.rows += 1;
    this.reserve(this.rows);
    this.setId(row, track.id);
    this.setTexts(row, track);
    return new this.Song(row);
  }

  setId(row, id) {
    if (!writeDigest(id, this.digests, row * 32)) this.textIds.set(row, id);
  }

  // A row's id, as text.
  idOf(row) {
    if (this.textIds.size !== 0) {
      const text = this.textIds.get(row);
      if (text !== undefined) return text;
    }
    return hexOf(this.digests, row * 32);
  }

  setTexts(row, track) {
    this.titles[row] = track.title;
    this.artists[row] = this.nameNumber(textOrUndefined(track.artist));
    this.albums[row] = this.nameNumber(textOrUndefined(track.album));
    this.exts[row] = this.nameNumber(textOrUndefined(track.ext));
    this.arts[row] = this.nameNumber(textOrUndefined(track.art));
    this.folded[row] = undefined;
    this.tokenCount[row] = 0;
    this.tokenStart[row] = -1;
  }

  // The row's texts replaced; gives the row's new song object.
  replace(row, track) {
    this.setTexts(row, track);
    return new this.Song(row);
  }

  // Forgets what the filter prepared for a row whose song is gone.
  remove(row) {
    this.folded[row] = undefined;
  }

  // Adds one piece of the host's answer in columns (library_answer.h):
  // {ids, titles, names, artists, albums, exts, arts}; gives the new songs.
  // Malformed pieces, and entries without a text id, are passed over.
  addPiece(piece) {
    const added = [];
    if (!piece || !Array.isArray(piece.ids)) return added;
    const { ids, titles, names } = piece;
    const numberOf = (list, index) => {
      const value = Array.isArray(list) ? list[index] : undefined;
      return Number.isInteger(value) && Array.isArray(names) && value >= 0 && value < names.length ? value : -1;
    };
    const local = Array.isArray(names) ? names.map((name) => (typeof name === "string" ? this.nameNumber(name) : -1)) : [];
    this.reserve(this.rows + ids.length);
    for (let index = 0; index < ids.length; index += 1) {
      const id = ids[index];
      if (typeof id !== "string") continue;
      const row = this.rows;
      this.rows += 1;
      this.setId(row, id);
      this.titles[row] = Array.isArray(titles) && typeof titles[index] === "string" ? titles[index] : "";
      const artist = numberOf(piece.artists, index);
      const album = numberOf(piece.albums, index);
      const ext = numberOf(piece.exts, index);
      const art = numberOf(piece.arts, index);
      this.artists[row] = artist < 0 ? this.nameNumber("") : local[artist];
      this.albums[row] = album < 0 ? this.nameNumber("") : local[album];
      this.exts[row] = ext < 0 ? this.nameNumber("") : local[ext];
      this.arts[row] = art < 0 ? this.nameNumber("") : local[art];
      this.tokenStart[row] = -1;
      added.push(new this.Song(row));
    }
    return added;
  }

  // The prepared filter texts of a row (matcher.js).
  setTokens(row, numbers) {
    const count = Math.min(numbers.length, 255);
    this.tokenPool = grown(this.tokenPool, this.tokenPoolSize + count);
    this.tokenStart[row] = this.tokenPoolSize;
    this.tokenCount[row] = count;
    for (let index = 0; index < count; index += 1) this.tokenPool[this.tokenPoolSize + index] = numbers[index];
    this.tokenPoolSize += count;
  }
}

function textOrUndefined(value) {
  return typeof value === "string" ? value : value === undefined ? undefined : String(value);
}

// The class of a table's song objects: one field, the row; the six keys
// read the columns.
function songClass(table) {
  class LibrarySong {
    constructor(row) {
      this.row = row;
    }

    toJSON() {
      const record = {};
      for (const key of textKeys) record[key] = this[key];
      return record;
    }
  }
  const name = (column) => ({
    get() {
      const number = table[column][this.row];
      return number < 0 ? undefined : table.names[number];
    },
    enumerable: true,
  });
  Object.defineProperties(LibrarySong.prototype, {
    id: { get() { return table.idOf(this.row); }, enumerable: true },
    title: { get() { return table.titles[this.row]; }, enumerable: true },
    artist: name("artists"),
    album: name("albums"),
    ext: name("exts"),
    art: name("arts"),
  });
  Object.defineProperty(LibrarySong.prototype, songTableKey, { value: table });
  return LibrarySong;
}

const songTableKey = Symbol("song table");

// The table a song lives in, or null for a song that is a plain record
// (an online song, or one from a test).
export function tableOf(song) {
  return (song !== null && typeof song === "object" && song[songTableKey]) || null;
}

// The library's index by id, as the page's `localTracks`: the songs of one
// table found through an open-addressing table of rows keyed by their ids'
// digests, instead of a map entry of its own per song (the engine's map
// takes about fifty bytes an entry, and an id as text a hundred more). It
// answers as a Map does for what the page asks of it; anything else put in
// it (a record that is no song of the table) goes to a map beside.
export class SongIndex {
  constructor(table) {
    this.table = table;
    this.slots = new Int32Array(16); // row + 1; 0 free, -1 a removed entry
    this.used = 0; // slots not free
    this.count = 0;
    this.songs = []; // by row, the song the index gives for it
    this.extra = new Map();
    this.wanted = new Uint8Array(32);
    // Every byte of an id goes into its hash, from a start of this index's
    // own: ids that share their first bytes (or were made to) still spread
    // over the slots instead of lining up behind each other.
    this.seed = (Math.random() * 0x100000000) | 0;
  }

  static finish(hash) {
    hash = Math.imul(hash ^ (hash >>> 16), 0x85ebca6b);
    hash = Math.imul(hash ^ (hash >>> 13), 0xc2b2ae35);
    return hash ^ (hash >>> 16);
  }

  textHash(id) {
    let hash = this.seed ^ 0x811c9dc5;
    for (let index = 0; index < id.length; index += 1) hash = Math.imul(hash ^ id.charCodeAt(index), 16777619);
    return SongIndex.finish(hash);
  }

  digestHash(bytes, at) {
    let hash = this.seed ^ 0x811c9dc5;
    for (let index = 0; index < 32; index += 1) hash = Math.imul(hash ^ bytes[at + index], 16777619);
    return SongIndex.finish(hash);
  }

  // A row's hash, from its digest or its text.
  rowHash(row) {
    const text = this.table.textIds.size !== 0 ? this.table.textIds.get(row) : undefined;
    if (text !== undefined) return this.textHash(text);
    return this.digestHash(this.table.digests, row * 32);
  }

  sameDigest(row, wanted) {
    if (this.table.textIds.size !== 0 && this.table.textIds.has(row)) return false;
    const bytes = this.table.digests;
    const at = row * 32;
    for (let index = 0; index < 32; index += 1) if (bytes[at + index] !== wanted[index]) return false;
    return true;
  }

  // The slot holding `id`, or -1.
  slotOf(id) {
    if (typeof id !== "string") return -1;
    const mask = this.slots.length - 1;
    const digest = writeDigest(id, this.wanted, 0);
    const wanted = this.wanted;
    const hash = digest ? this.digestHash(wanted, 0) : this.textHash(id);
    for (let slot = hash & mask; ; slot = (slot + 1) & mask) {
      const held = this.slots[slot];
      if (held === 0) return -1;
      if (held < 0) continue;
      const row = held - 1;
      if (digest ? this.sameDigest(row, wanted) : this.table.textIds.get(row) === id) return slot;
    }
  }

  // The slot holding a song with the id of `row` (another row of the
  // table, or the same), or -1: the look-up of a song being added, without
  // its id as text.
  slotOfRow(row) {
    const text = this.table.textIds.size !== 0 ? this.table.textIds.get(row) : undefined;
    if (text !== undefined) return this.slotOf(text);
    const mask = this.slots.length - 1;
    const bytes = this.table.digests;
    const wanted = this.wanted;
    for (let index = 0; index < 32; index += 1) wanted[index] = bytes[row * 32 + index];
    for (let slot = this.rowHash(row) & mask; ; slot = (slot + 1) & mask) {
      const held = this.slots[slot];
      if (held === 0) return -1;
      if (held > 0 && this.sameDigest(held - 1, wanted)) return slot;
    }
  }

  rowOf(id) {
    const slot = this.slotOf(id);
    return slot < 0 ? -1 : this.slots[slot] - 1;
  }

  get(id) {
    const row = this.rowOf(id);
    return row >= 0 ? this.songs[row] : this.extra.get(id);
  }

  has(id) {
    return this.rowOf(id) >= 0 || this.extra.has(id);
  }

  // Whether a song with the id of this row of the table is listed.
  hasSongLike(row) {
    return this.slotOfRow(row) >= 0 || (this.extra.size !== 0 && this.extra.has(this.table.idOf(row)));
  }

  set(id, song) {
    if (tableOf(song) !== this.table || song.id !== id) {
      this.deleteRow(id);
      this.extra.set(id, song);
      return this;
    }
    if (this.extra.size !== 0) this.extra.delete(id);
    this.add(song);
    return this;
  }

  // Puts a song of the table in, in place of one with its id.
  add(song) {
    const known = this.slotOfRow(song.row);
    if (known >= 0) {
      this.songs[this.slots[known] - 1] = undefined;
      this.slots[known] = -1;
      this.count -= 1;
    }
    if ((this.used + 1) * 2 > this.slots.length) this.rehash(Math.max(16, (this.count + 1) * 4));
    const mask = this.slots.length - 1;
    let slot = this.rowHash(song.row) & mask;
    while (this.slots[slot] > 0) slot = (slot + 1) & mask;
    if (this.slots[slot] === 0) this.used += 1;
    this.slots[slot] = song.row + 1;
    this.songs[song.row] = song;
    this.count += 1;
  }

  deleteRow(id) {
    const slot = this.slotOf(id);
    if (slot < 0) return false;
    this.songs[this.slots[slot] - 1] = undefined;
    this.slots[slot] = -1;
    this.count -= 1;
    return true;
  }

  delete(id) {
    return this.deleteRow(id) || this.extra.delete(id);
  }

  rehash(size) {
    let capacity = 16;
    while (capacity < size) capacity *= 2;
    const old = this.slots;
    this.slots = new Int32Array(capacity);
    this.used = 0;
    const mask = capacity - 1;
    for (const held of old) {
      if (held <= 0) continue;
      let slot = this.rowHash(held - 1) & mask;
      while (this.slots[slot] !== 0) slot = (slot + 1) & mask;
      this.slots[slot] = held;
      this.used += 1;
    }
  }

  // Room for `count` songs without growing.
  reserve(count) {
    if (count * 2 > this.slots.length) this.rehash(count * 2);
  }

  get size() {
    return this.count + this.extra.size;
  }

  *entries() {
    for (const held of this.slots) if (held > 0) yield [this.table.idOf(held - 1), this.songs[held - 1]];
    yield* this.extra.entries();
  }

  *keys() {
    for (const [id] of this.entries()) yield id;
  }

  *values() {
    for (const [, song] of this.entries()) yield song;
  }

  [Symbol.iterator]() {
    return this.entries();
  }
}

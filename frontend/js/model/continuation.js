// The similar-songs continuation: when the queue runs out (autoplay on,
// repeat off) up to 8 songs like the ones the listener chose are appended.
// The search starts as soon as the last song of the queue plays, so the songs
// are usually ready when it ends.
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { isCatalogueId, isOnline, isPreview } from "../pure/catalogue-songs.js";
import { shuffleOrder } from "../pure/shuffle.js";
import { batchSize, creditedTo, foldedArtist, interleave, recordingKey } from "../pure/similar-songs.js";
import { state, songForID, librarySongs, changed } from "./state.js";
import { savePreferences } from "./storage.js";
import { artistSongs, catalogueSongs, relatedArtists } from "./catalogue.js";
import { noteSources } from "./online-streams.js";
import { choose, isPlaying } from "./playback.js";

const maximumSongs = 8;
const minimumArtistSearch = 2;
// Of an Audius seed's batch, this many come from its own artist and the
// rest from related artists, of whom this many are asked.
const ownArtistSongs = 3;
const relatedArtistsAsked = 2;
// Songs played lately, which the continuation does not bring back.
const recentLimit = 200;
const recentlyPlayed = [];

// Called for every song that starts: the continuation does not offer it again soon.
export function rememberPlayed(song) {
  if (!song || recentlyPlayed[recentlyPlayed.length - 1] === song.id) return;
  recentlyPlayed.push(song.id);
  if (recentlyPlayed.length > recentLimit) recentlyPlayed.shift();
}

async function catalogueAnswer(call) {
  try {
    const answer = await call();
    noteSources(answer);
    return catalogueSongs(answer);
  } catch {
    return [];
  }
}

async function songsOf(artistId, isFresh) {
  try {
    return (await artistSongs(artistId)).filter((song) => isFresh(song) && !isPreview(song));
  } catch {
    return [];
  }
}

// An Audius seed: more of its artist's most played songs, then songs of the
// artists Audius finds related, most played first within each.
async function audiusBatch(seed, isFresh) {
  const mine = await songsOf(seed.artistId, isFresh);
  const own = mine.slice(0, ownArtistSongs);
  const batch = [...own];
  let related = [];
  try {
    related = await relatedArtists(seed.artistId);
  } catch {
    related = [];
  }
  for (const artist of related.slice(0, relatedArtistsAsked)) {
    if (batch.length >= batchSize) break;
    const theirs = await songsOf(artist.id, isFresh);
    batch.push(...theirs.slice(0, Math.ceil((batchSize - own.length) / relatedArtistsAsked)));
  }
  // Too few related songs: more of the artist's own fill the batch.
  if (batch.length < batchSize) batch.push(...mine.slice(ownArtistSongs, ownArtistSongs + batchSize - batch.length));
  return batch;
}

async function seedBatch(seed, desktop, isFresh) {
  let batch = [];
  if (desktop && typeof seed.artistId === "string" && seed.id.startsWith("audius:")) {
    batch = await audiusBatch(seed, isFresh);
  } else if (desktop && isCatalogueId(seed.id)) {
    batch = (await catalogueAnswer(() => desktop.RelatedCatalogue(seed.id))).filter(isFresh);
  }
  const artist = typeof seed.artist === "string" ? seed.artist.trim() : "";
  if (batch.length === 0 && desktop && artist.length >= minimumArtistSearch) {
    batch = (await catalogueAnswer(() => desktop.SearchCatalogue(artist))).filter(
      (song) => isFresh(song) && creditedTo(song, artist),
    );
  }
  return shuffleOrder(batch.slice(0, batchSize));
}

// Finds up to 8 songs similar to the seeds that the queue does not hold yet.
export async function loadSimilarSongs() {
  const seenIds = new Set([...state.queue, ...recentlyPlayed]);
  const seenRecordings = new Set();
  for (const id of state.queue) {
    const song = songForID(id);
    if (song) seenRecordings.add(recordingKey(song));
  }
  const isFresh = (song) => !seenIds.has(song.id) && !seenRecordings.has(recordingKey(song));

  const seeds = state.continuationSeeds.map((id) => songForID(id)).filter(Boolean);
  const desktop = bridge();
  const batches = await Promise.all(seeds.map((seed) => seedBatch(seed, desktop, isFresh)));

  const candidates = interleave(batches);
  const seedArtists = new Set(seeds.map(foldedArtist).filter((artist) => artist !== ""));
  candidates.push(...shuffleOrder(librarySongs().filter((song) => seedArtists.has(foldedArtist(song)))));

  const chosen = [];
  for (const song of candidates) {
    if (!isFresh(song)) continue;
    chosen.push(song);
    seenIds.add(song.id);
    seenRecordings.add(recordingKey(song));
    if (chosen.length === maximumSongs) break;
  }
  return chosen;
}

function finishRequest(request, songs) {
  // A newer selection or setting change has replaced this request: its answer is stale.
  if (state.continuationRequest !== request) return;
  request.songs = songs;
  if (request.waiting && state.selected && state.selected.id === request.tail) playContinuation(request);
  else changed("continuation");
}

// The request for the current tail of the queue, started when needed, or
// null when the queue should not continue.
export function prepareContinuation() {
  const current = state.selected;
  if (!current || !state.autoplay || state.repeat) return null;
  if (state.queue[state.queue.length - 1] !== current.id) return null;
  if (state.continuationRequest && state.continuationRequest.tail === current.id) return state.continuationRequest;
  const request = { tail: current.id, songs: undefined, waiting: false };
  state.continuationRequest = request;
  loadSimilarSongs().then(
    (songs) => finishRequest(request, songs),
    () => finishRequest(request, []),
  );
  return request;
}

// Plays on with the request's songs (`pick` first when given), or waits for them.
export function playContinuation(request, pick) {
  if (!request) return;
  if (!request.songs) {
    request.waiting = true;
    changed("playback-status");
    return;
  }
  request.waiting = false;
  if (request.songs.length === 0) {
    changed("playback-status");
    status("No more similar songs are available right now.");
    return;
  }
  const song = pick ?? request.songs[0];
  for (const similar of request.songs) {
    if (isOnline(similar)) state.onlineTracks.set(similar.id, similar);
  }
  const ids = request.songs.map((similar) => similar.id);
  state.queue.push(...ids);
  state.originalOrder.push(...ids);
  if (state.continuationRequest === request) state.continuationRequest = null;
  choose(song, true);
  savePreferences();
}

// The autoplay setting: a new value drops the request, and a playing song
// that is the tail starts a search under the new rule.
export function setAutoplay(on) {
  state.autoplay = on;
  state.continuationRequest = null;
  if (isPlaying()) prepareContinuation();
  changed("playback");
  savePreferences();
}

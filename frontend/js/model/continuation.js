// The similar-songs continuation: when the queue runs out (autoplay on,
// repeat off) up to 8 songs like the ones the listener chose are appended.
// The search starts as soon as the last song of the queue plays, so the songs
// are usually ready when it ends.
import { bridge } from "../platform/bridge.js";
import { status } from "../platform/status.js";
import { isCatalogueId, isOnline } from "../pure/catalogue-songs.js";
import { shuffleOrder } from "../pure/shuffle.js";
import { batchSize, creditedTo, foldedArtist, interleave, recordingKey } from "../pure/similar-songs.js";
import { state, songForID, librarySongs, changed } from "./state.js";
import { savePreferences } from "./storage.js";
import { catalogueSongs } from "./catalogue.js";
import { choose, isPlaying } from "./playback.js";

const maximumSongs = 8;
const minimumArtistSearch = 2;

async function catalogueAnswer(call) {
  try {
    return catalogueSongs(await call());
  } catch {
    return [];
  }
}

async function seedBatch(seed, desktop, isFresh) {
  let batch = [];
  if (desktop && isCatalogueId(seed.id)) {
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
  const seenIds = new Set(state.queue);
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

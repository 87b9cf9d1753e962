// The similar-songs continuation: when the queue runs out (autoplay on,
// repeat off) up to 8 songs like the ones the listener chose are appended.
import { state, songForID, librarySongs, isOnline } from "./state.js";
import { bridge } from "./bridge.js";
import { fold } from "./matcher.js";
import { shuffleOrder } from "./shuffle.js";
import { status } from "./status.js";
import { savePreferences } from "./storage.js";
import { choose, updatePlaybackStatus, renderDeck } from "./playback.js";
import { catalogueSongs, isCatalogueId } from "./catalogue-songs.js";
import { renderComingUp } from "./dialogs.js";

const maximumSeeds = 3;
const batchSize = 6;
const maximumSongs = 8;
const minimumArtistSearch = 2;

function foldedArtist(song) {
  return fold(song.artist).trim();
}

// Up to three seed ids of distinct artists: the chosen song, then the list.
export function playlistSeeds(first, songs) {
  const seeds = [];
  const artists = new Set();
  for (const song of [first, ...(Array.isArray(songs) ? songs : [])]) {
    if (!song) continue;
    const artist = foldedArtist(song);
    // A local song without an artist says nothing about what to play next.
    if (artist === "" && !isOnline(song)) continue;
    if (artists.has(artist)) continue;
    artists.add(artist);
    seeds.push(song.id);
    if (seeds.length === maximumSeeds) break;
  }
  return seeds;
}

// Two songs with the same key are the same recording, whatever their ids.
export function recordingKey(song) {
  return foldedArtist(song) + "\n" + fold(song.title).trim();
}

const creditSeparators = /, | feat\.? | ft\.? | featuring /;

// Whether an artist-search result is credited to the seed's artist: the same
// artist, or one of the names of a comma or "feat." credit. "A & B" is a
// different act from A, so it does not count.
export function creditedTo(song, seedArtist) {
  const wanted = fold(seedArtist).trim();
  if (foldedArtist(song) === wanted) return true;
  return fold(song.artist)
    .split(creditSeparators)
    .some((piece) => piece.trim() === wanted);
}

// The first song of every batch, then the second of every batch, and so on.
export function interleave(batches, positions = batchSize) {
  const merged = [];
  for (let position = 0; position < positions; position += 1) {
    for (const batch of batches) {
      if (position < batch.length) merged.push(batch[position]);
    }
  }
  return merged;
}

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

  const seeds = state.radioSeeds.map((id) => songForID(id)).filter(Boolean);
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

function nowPlayingOpen() {
  return Boolean(document.getElementById("now-playing")?.open);
}

function finishRequest(request, songs) {
  // A newer selection or setting change has replaced this request: its answer is stale.
  if (state.radioRequest !== request) return;
  request.songs = songs;
  if (request.waiting && state.selected && state.selected.id === request.tail) advanceRadio(request);
  else if (nowPlayingOpen()) renderComingUp();
}

// The request for the current tail of the queue, started when needed, or
// null when the queue should not continue.
export function prepareRadio() {
  const current = state.selected;
  if (!current || !state.autoplay || state.repeat) return null;
  if (state.queue[state.queue.length - 1] !== current.id) return null;
  if (state.radioRequest && state.radioRequest.tail === current.id) return state.radioRequest;
  const request = { tail: current.id, songs: undefined, waiting: false };
  state.radioRequest = request;
  loadSimilarSongs().then(
    (songs) => finishRequest(request, songs),
    () => finishRequest(request, []),
  );
  return request;
}

// Plays on with the request's songs (`pick` first when given), or waits for them.
export function advanceRadio(request, pick) {
  if (!request) return;
  if (!request.songs) {
    request.waiting = true;
    updatePlaybackStatus();
    return;
  }
  request.waiting = false;
  if (request.songs.length === 0) {
    updatePlaybackStatus();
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
  if (state.radioRequest === request) state.radioRequest = null;
  choose(song, true);
  savePreferences();
}

export function wireContinuation() {
  const box = document.getElementById("autoplay");
  box?.addEventListener("change", () => {
    state.autoplay = box.checked;
    state.radioRequest = null;
    const audio = document.getElementById("audio");
    if (audio && !audio.paused) prepareRadio();
    renderDeck();
    savePreferences();
  });
}

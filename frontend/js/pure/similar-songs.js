// The rules of the similar-songs continuation that need no state: which songs
// seed it, when two songs are the same recording, which artist-search results
// count for a seed, and how the seeds' batches are merged.
import { fold } from "./matcher.js";
import { isOnline } from "./catalogue-songs.js";

const maximumSeeds = 3;
// How many songs of each seed's answer take part in the merge.
export const batchSize = 6;

// A song's artist as the continuation compares it.
export function foldedArtist(song) {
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

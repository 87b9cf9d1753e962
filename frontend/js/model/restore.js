// Loading and the restore of the previous run: builds the state from the
// stored records, then, once the library has been read, brings back the song,
// queue, seeds and playhead that were current when the page last closed.
import { isOnline, isUnavailable } from "../pure/catalogue-songs.js";
import { loadAppearance } from "../pure/appearance-model.js";
import { playlistSeeds } from "../pure/similar-songs.js";
import { state, songForID, discardUnusedStreams } from "./state.js";
import {
  readPreferences, readVolume, readFlag, readAutoplay, readFloating, readLists, readNotifications, readBrowse, playheadKey,
} from "./storage.js";
import { isSortColumn } from "../pure/browse.js";
import { catalogueSongs } from "./catalogue.js";
import { audio, choose } from "./playback.js";

// The records read at load, held for the restore of the start-up.
let saved = {};
let playhead = {};

function onlineIndex(songs) {
  return new Map(songs.map((song) => [song.id, song]));
}

// Loading steps 1 to 4: the records, the state and the player's volume. The
// controls that show these values take them from the state when they are wired.
export function loadState() {
  saved = readPreferences();
  const appearance = loadAppearance(saved.appearance);
  state.appearance = appearance.appearance;
  state.savedLegacy = appearance.savedLegacy;
  state.floating = readFloating(saved.floating);
  state.notifications = readNotifications(saved.notifications);
  state.lists = readLists(saved.lists);
  const { view, list, ...browse } = readBrowse(saved.browse, isSortColumn);
  state.browse = browse;
  // The playlist that was in view, while it is there; the selector falls
  // back to all songs for one that has gone.
  state.activeList = list;
  state.startView = view;
  // Saved songs that no configured service can play stay in the queue and
  // the playlists, shown as unavailable.
  state.onlineTracks = onlineIndex(catalogueSongs(saved.catalogue, { keepUnavailable: true }));
  playhead = readPreferences(playheadKey);
  audio().volume = readVolume(saved.volume);
  state.shuffle = readFlag(saved.shuffle);
  state.repeat = readFlag(saved.repeat);
  state.autoplay = readAutoplay(saved.autoplay);
}

// The saved queue, or the list the previous song came from, keeping only ids
// that still resolve and with the previous song in it.
export function restoredQueue(previous, savedQueue) {
  const source = Array.isArray(savedQueue)
    ? savedQueue
    : (isOnline(previous) ? state.homeSongs : state.tracks).map((song) => song.id);
  const queue = source.filter((id) => songForID(id));
  if (!queue.includes(previous.id)) queue.unshift(previous.id);
  return queue;
}

// The unshuffled order for a queue: the saved order cut to the queue's ids,
// each once, then the queue's ids it lacks, in queue order.
export function restoredOrder(queue, savedOrder) {
  const members = new Set(queue);
  const order = [];
  const taken = new Set();
  for (const id of Array.isArray(savedOrder) ? savedOrder : queue) {
    if (!members.has(id) || taken.has(id)) continue;
    taken.add(id);
    order.push(id);
  }
  for (const id of queue) {
    if (taken.has(id)) continue;
    taken.add(id);
    order.push(id);
  }
  return order;
}

function restoredSeeds(previous) {
  const seeds = Array.isArray(saved.radioSeeds) ? saved.radioSeeds.filter((id) => songForID(id)).slice(0, 3) : [];
  if (seeds.length) return seeds;
  return playlistSeeds(previous, state.originalOrder.map(songForID).filter((song) => song));
}

// Start-up steps 9 to 16: the previous song, paused at its position. An
// online song is not loaded until Play (see choose), and one that no
// configured service can play is not restored at all.
export function restorePrevious() {
  const previous = songForID(saved.selected) || state.homeSongs.find((song) => song.id === saved.selected);
  if (!previous || isUnavailable(previous)) return;
  if (isOnline(previous) && !state.onlineTracks.has(previous.id)) {
    for (const song of state.homeSongs) state.onlineTracks.set(song.id, song);
  }
  state.queue = restoredQueue(previous, saved.queue);
  state.originalOrder = restoredOrder(state.queue, saved.originalOrder);
  state.continuationSeeds = restoredSeeds(previous);
  const resume = playhead && playhead.id === previous.id ? playhead.position : saved.position;
  choose(previous, false, resume);
  discardUnusedStreams();
}

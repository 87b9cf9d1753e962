// Loading and start-up: builds the state from the stored records, draws the
// first screen from what is saved, fills the home view, reads the library
// and restores the song, queue, seeds and playhead of the previous run.
import { byId } from "./dom.js";
import { state, songForID, discardUnusedStreams, isOnline } from "./state.js";
import {
  readPreferences, readVolume, readFlag, readAutoplay, readFloating, readLists, homeKey, playheadKey,
} from "./storage.js";
import { status } from "./status.js";
import { bridge, subscribe } from "./bridge.js";
import { loadAppearance, applyAppearance } from "./appearance.js";
import { catalogueSongs, renderHome, seedHome, refreshHome } from "./catalogue.js";
import { playlistSeeds } from "./continuation.js";
import { handleNotch } from "./floating.js";
import { choose, renderDeck } from "./playback.js";
import { renderLists, renderTracks, showView, refresh } from "./library-view.js";

// The records read at load, held for the restore of the start-up.
let saved = {};
let playhead = {};

function onlineIndex(songs) {
  return new Map(songs.map((song) => [song.id, song]));
}

// Loading steps 1 to 4: the records, the state and the controls that show it.
export function loadState() {
  saved = readPreferences();
  const appearance = loadAppearance(saved.appearance);
  state.appearance = appearance.appearance;
  state.savedLegacy = appearance.savedLegacy;
  state.floating = readFloating(saved.floating);
  state.lists = readLists(saved.lists);
  state.onlineTracks = onlineIndex(catalogueSongs(saved.catalogue));
  playhead = readPreferences(playheadKey);
  const volume = readVolume(saved.volume);
  byId("audio").volume = volume;
  byId("volume").value = String(volume);
  state.shuffle = readFlag(saved.shuffle);
  state.repeat = readFlag(saved.repeat);
  state.autoplay = readAutoplay(saved.autoplay);
  byId("autoplay").checked = state.autoplay;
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

// Steps 9 to 16: the previous song, paused at its position.
function restorePrevious() {
  const previous = songForID(saved.selected) || state.homeSongs.find((song) => song.id === saved.selected);
  if (!previous) return;
  if (isOnline(previous) && !state.onlineTracks.has(previous.id)) {
    for (const song of state.homeSongs) state.onlineTracks.set(song.id, song);
  }
  state.queue = restoredQueue(previous, saved.queue);
  state.originalOrder = restoredOrder(state.queue, saved.originalOrder);
  state.radioSeeds = restoredSeeds(previous);
  const resume = playhead && playhead.id === previous.id ? playhead.position : saved.position;
  choose(previous, false, resume);
  discardUnusedStreams();
}

async function startHome() {
  try {
    await seedHome();
  } catch {
    // The seed is optional; the cached or live selection stays.
  }
  if (bridge()) refreshHome();
}

export async function start() {
  subscribe("orvina:notch", handleNotch);
  applyAppearance(false);
  state.homeSongs = catalogueSongs(readPreferences(homeKey));
  renderLists();
  renderTracks();
  renderDeck();
  renderHome();
  showView("home");
  startHome();
  if (!bridge()) return;
  try {
    await refresh();
    if (state.selected) return;
    restorePrevious();
  } catch {
    status("Orvina could not load the music library.");
  }
}

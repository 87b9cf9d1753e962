// The page's whole player state, in one shared object so that every module
// reads and changes the same values. The lookups below are the only places
// that decide which song an id stands for.

export const state = {
  tracks: [], // local songs as Library returned them, in library order
  localTracks: new Map(), // id → local song, always an index of `tracks`
  onlineTracks: new Map(), // id → online song that the queue or a playlist refers to
  lists: [], // playlists in creation order
  activeList: "", // playlist shown in the library view; "" is all songs
  selected: null, // the song loaded into the audio element
  queue: [], // play order, shuffled or not
  originalOrder: [], // the same ids in unshuffled order
  radioSeeds: [], // at most 3 seeds of the similar-songs continuation
  radioRequest: null,
  shuffle: false,
  repeat: false,
  autoplay: true,
  pendingSeek: 0, // position to apply once the new source's metadata has loaded
  lastStoredTime: -1, // whole second last written to the playhead record
  playbackFailed: false,
  homeSongs: [],
  homeLoading: false,
  currentView: "home",
  catalogueRevision: 0,
  catalogueTimer: null,
  playlistSeed: null,
  removing: null,
  floating: { enabled: true, edge: "top" },
  appearance: null,
  savedLegacy: "",
};

// A song is online exactly when it has a stream to play.
export function isOnline(song) {
  return Boolean(song && typeof song.stream === "string" && song.stream !== "");
}

export function songForID(id) {
  return state.localTracks.get(id) || state.onlineTracks.get(id) || null;
}

// The songs the library views show: the library, then the online songs that
// some playlist holds, each once, in order of first appearance.
export function librarySongs() {
  const songs = [...state.tracks];
  const seen = new Set();
  for (const list of state.lists) {
    for (const id of list.tracks) {
      if (seen.has(id)) continue;
      const song = state.onlineTracks.get(id);
      if (!song) continue;
      seen.add(id);
      songs.push(song);
    }
  }
  return songs;
}

// Forgets the online songs that neither the queue nor a playlist refers to
// any more.
export function discardUnusedStreams() {
  const used = new Set(state.queue);
  for (const list of state.lists) for (const id of list.tracks) used.add(id);
  for (const id of [...state.onlineTracks.keys()]) {
    if (!used.has(id)) state.onlineTracks.delete(id);
  }
}

// Rebuilds the index of the library after a read.
export function setLibrary(tracks) {
  state.tracks = tracks;
  state.localTracks = new Map(tracks.map((track) => [track.id, track]));
}

// Similar-songs continuation (placeholder until written).
export function recordingKey() {}
export function loadSimilarSongs() {}
export function prepareRadio() {}
export function advanceRadio() {}
export function wireContinuation() {}
export function playlistSeeds(first, songs) { return first ? [first.id] : []; }

// System media controls (placeholder until written).
export function registerMediaSession() {}
export function updateMediaSession() {}

// Turns catalogue records (from the discovery service, the seed file or the
// saved preferences) into playable online songs. Pure: no DOM and no settings
// of its own; the caller passes the service settings, so Node tests import it
// directly.

const catalogueIdPattern = /^[A-Za-z0-9_-]{11}$/;
const audiusIdPattern = /^audius:([A-Za-z0-9]{1,16})$/;

export function isCatalogueId(id) {
  return typeof id === "string" && catalogueIdPattern.test(id);
}

// A song is online exactly when it has a stream to play; local songs have none.
export function isOnline(song) {
  return Boolean(song && typeof song.stream === "string" && song.stream !== "");
}

export function isHttps(value) {
  return typeof value === "string" && value.startsWith("https://");
}

// The address the audio element plays, or "" for an id of neither form.
export function streamAddress(id, settings) {
  if (isCatalogueId(id)) return settings.discoveryBase + "audio/" + id;
  const audius = typeof id === "string" ? audiusIdPattern.exec(id) : null;
  if (audius) return "https://" + settings.audiusApiHost + "/v1/tracks/" + audius[1] + "/stream?app_name=Orvina";
  return "";
}

export function thumbnailAddress(id, settings) {
  return "https://" + settings.thumbnailHost + "/vi/" + id + "/hqdefault.jpg";
}

function isRecord(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Normalises a list of catalogue records. Records without the three text
// fields, with an id seen earlier in the list or with an id of neither form
// are dropped; covers and mirrors keep only HTTPS addresses. Running it again
// over its own output (as the saved records are) changes nothing.
export function catalogueSongs(items, settings) {
  if (!Array.isArray(items)) return [];
  const accepted = new Set();
  const songs = [];
  for (const record of items) {
    if (!isRecord(record)) continue;
    const { id, title, artist } = record;
    if (typeof id !== "string" || typeof title !== "string" || typeof artist !== "string") continue;
    if (accepted.has(id)) continue;
    const stream = streamAddress(id, settings);
    if (!stream) continue;
    accepted.add(id);

    const mirrors = Array.isArray(record.mirrors) ? record.mirrors.filter(isHttps) : [];
    let artwork = isHttps(record.cover) ? record.cover : "";
    if (isCatalogueId(id)) {
      const thumbnail = thumbnailAddress(id, settings);
      if (thumbnail !== artwork && !mirrors.includes(thumbnail)) mirrors.push(thumbnail);
    }
    if (artwork === "") artwork = mirrors.shift() ?? "";
    songs.push({ ...record, stream, cover: artwork, mirrors });
  }
  return songs;
}

// The picture addresses to try in order for a song. A local song with a
// cover has exactly one, served by the host's media paths; `localMedia` is
// that server's origin ("" for the page's own origin).
export function coverAddresses(track, settings) {
  if (!track) return [];
  if (track.art) return [settings.localMedia + "/local/cover/" + encodeURIComponent(track.id)];
  const candidates = [track.cover, ...(Array.isArray(track.mirrors) ? track.mirrors : [])];
  return candidates.filter(isHttps);
}

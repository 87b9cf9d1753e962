// Turns catalogue records (from the catalogue, the seed file or the saved
// preferences) into playable online songs. Pure: no DOM and no settings of
// its own; the caller passes the service settings, so Node tests import it
// directly.

const catalogueIdPattern = /^[A-Za-z0-9_-]{11}$/;
const audiusIdPattern = /^audius:([A-Za-z0-9]{1,16})$/;

export function isCatalogueId(id) {
  return typeof id === "string" && catalogueIdPattern.test(id);
}

export function isAudiusId(id) {
  return typeof id === "string" && audiusIdPattern.test(id);
}

// A song is online exactly when it has a stream to play; local songs have none.
export function isOnline(song) {
  return Boolean(song && typeof song.stream === "string" && song.stream !== "");
}

// A saved online song whose service is not configured now: it stays in the
// queue and the playlists, shown but never loaded.
export function isUnavailable(song) {
  return Boolean(song && song.unavailable === true);
}

export function isHttps(value) {
  return typeof value === "string" && value.startsWith("https://");
}

// The Audius API's base without a final "/": the settings' base, or the host
// alone when only that is given.
function audiusBase(settings) {
  if (typeof settings.audiusApiBase === "string" && settings.audiusApiBase !== "") return settings.audiusApiBase;
  return "https://" + settings.audiusApiHost;
}

// A gated Audius song of which only a 30-second preview may be played.
export function isPreview(song) {
  return Boolean(song && song.preview === true);
}

// The address the audio element plays, or "" for an id of neither form and
// for an 11-character id while no discovery service is configured. An Audius
// stream is asked of the API, which hands it to a storage node that holds
// the song; the listener's own API key, when given, goes along.
export function streamAddress(id, settings) {
  if (isCatalogueId(id)) return settings.discoveryBase ? settings.discoveryBase + "audio/" + id : "";
  const audius = typeof id === "string" ? audiusIdPattern.exec(id) : null;
  if (!audius) return "";
  const key = typeof settings.audiusApiKey === "string" && settings.audiusApiKey !== ""
    ? "&api_key=" + encodeURIComponent(settings.audiusApiKey)
    : "";
  return audiusBase(settings) + "/v1/tracks/" + audius[1] + "/stream?app_name=Orvina" + key;
}

// What an Audius answer tells beside the six catalogue fields, kept with the
// song (and with its saved record) when of the right type.
const audiusFields = {
  artistId: (value) => typeof value === "string" && /^[A-Za-z0-9]{1,16}$/.test(value),
  handle: (value) => typeof value === "string",
  genre: (value) => typeof value === "string",
  permalink: (value) => typeof value === "string" && value.startsWith("https://audius.co/"),
  duration: (value) => typeof value === "number" && Number.isFinite(value) && value > 0,
  preview: (value) => value === true,
};

export function audiusDetails(record) {
  const details = {};
  for (const [key, valid] of Object.entries(audiusFields)) {
    if (valid(record[key])) details[key] = record[key];
  }
  return details;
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
//
// Songs that no configured service can play are dropped too, unless
// `keepUnavailable` is set (for the saved queue and playlists): then they are
// kept, marked unavailable, with a stream that names them but never plays.
export function catalogueSongs(items, settings, { keepUnavailable = false } = {}) {
  if (!Array.isArray(items)) return [];
  const accepted = new Set();
  const songs = [];
  for (const record of items) {
    if (!isRecord(record)) continue;
    const { id, title, artist } = record;
    if (typeof id !== "string" || typeof title !== "string" || typeof artist !== "string") continue;
    if (accepted.has(id)) continue;
    if (!isCatalogueId(id) && !isAudiusId(id)) continue;
    let stream = streamAddress(id, settings);
    if (!stream && !keepUnavailable) continue;
    accepted.add(id);

    const mirrors = Array.isArray(record.mirrors) ? record.mirrors.filter(isHttps) : [];
    let artwork = isHttps(record.cover) ? record.cover : "";
    if (isCatalogueId(id)) {
      const thumbnail = thumbnailAddress(id, settings);
      if (thumbnail !== artwork && !mirrors.includes(thumbnail)) mirrors.push(thumbnail);
    }
    if (artwork === "") artwork = mirrors.shift() ?? "";
    // The signed addresses of an Audius answer expire within two days: the
    // model keeps them apart, in memory, never in a song that is saved.
    const { unavailable: _dropped, sources: _signed, ...fields } = record;
    for (const key of Object.keys(audiusFields)) delete fields[key];
    const song = { ...fields, ...audiusDetails(record), stream: stream || "unavailable:" + id, cover: artwork, mirrors };
    if (!stream) song.unavailable = true;
    songs.push(song);
  }
  return songs;
}

// The picture addresses to try in order for a song. A local song with a
// cover has exactly one, served by the host's media paths; `localMedia` is
// that server's origin ("" for the page's own origin). Online pictures go
// through the host's artwork cache when it offers one (`onlineCovers`, a path
// on the page's own origin), so that the page's image policy stays narrow.
export function coverAddresses(track, settings) {
  if (!track) return [];
  if (track.art) return [settings.localMedia + "/local/cover/" + encodeURIComponent(track.id)];
  const candidates = [track.cover, ...(Array.isArray(track.mirrors) ? track.mirrors : [])].filter(isHttps);
  if (!settings.onlineCovers) return candidates;
  return candidates.map((address) => settings.onlineCovers + encodeURIComponent(address));
}

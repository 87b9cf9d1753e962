// Where an online song's audio can be had, and what is tried when it fails.
// An Audius song plays from the API's stream address, which hands it to a
// storage node that holds it; its answer also named the signed addresses of
// the audio on that node and its mirrors. When a stream fails or stalls,
// those are tried in turn, then the API's address once more (it picks a
// working node afresh); a song whose answer is older than its signatures
// last is first asked for again. A gated song plays its preview, whose only
// addresses are the signed ones. Nothing here is saved: the signatures expire
// within two days.
import { bridge } from "../platform/bridge.js";
import { isPreview } from "../pure/catalogue-songs.js";

// The signatures last 48 hours; an answer this old is asked for again.
export const sourcesLifetime = 40 * 60 * 60 * 1000;
// A stream that gives nothing for this long while it should play is given up for the next address.
export const stallLimit = 12000;

const known = new Map(); // id → { sources, at }
const attempts = new Map(); // id → addresses tried since the song last played

// Notes the signed addresses of the records of an answer, as they came.
export function noteSources(items, now = Date.now()) {
  if (!Array.isArray(items)) return;
  for (const record of items) {
    if (!record || typeof record.id !== "string" || !Array.isArray(record.sources)) continue;
    const sources = record.sources.filter((address) => typeof address === "string" && address.startsWith("https://"));
    if (sources.length > 0) known.set(record.id, { sources, at: now });
  }
}

// The song's signed addresses while they are fresh, else none.
export function freshSources(song, now = Date.now()) {
  const entry = song ? known.get(song.id) : null;
  return entry && now - entry.at < sourcesLifetime ? entry.sources : [];
}

// The first address to play: the API's stream, or a preview's first signed
// address ("" while a preview has none fresh: see refreshSources).
export function firstSource(song) {
  attempts.set(song.id, []);
  const first = isPreview(song) ? freshSources(song)[0] ?? "" : song.stream;
  if (first) attempts.get(song.id).push(first);
  return first;
}

// The next address to try after the current one failed, or "" when every
// one has been tried: the signed ones in turn, then (for a whole Audius
// song) the API's own address once more.
export function nextSource(song) {
  const tried = attempts.get(song.id) ?? [];
  attempts.set(song.id, tried);
  const candidates = [...freshSources(song)];
  // Asked again, the Audius API hands the stream to another of the song's hosts.
  if (!isPreview(song) && song.id.startsWith("audius:")) {
    candidates.push(song.stream + (song.stream.includes("?") ? "&" : "?") + "retry=1");
  }
  const next = candidates.find((address) => !tried.includes(address)) ?? "";
  if (next) tried.push(next);
  return next;
}

// A song that plays ends its run of attempts.
export function sourcePlayed(song) {
  if (song) attempts.delete(song.id);
}

// Asks the host about the song again: "playable", "preview", "supporters"
// or "removed" (with fresh addresses noted for the first two), or "" when
// nothing could be learnt (no host, or the host could not ask).
export async function refreshSources(song) {
  const desktop = bridge();
  if (!desktop || typeof desktop.OnlineTrack !== "function" || !song.id.startsWith("audius:")) return "";
  try {
    const answer = await desktop.OnlineTrack(song.id);
    if (answer && answer.track) noteSources([answer.track]);
    return answer && typeof answer.state === "string" ? answer.state : "";
  } catch {
    return "";
  }
}

// What the listener is told when no address of a song would play.
export function failureText(state) {
  if (state === "removed") return "This song was removed from Audius.";
  if (state === "supporters") return "This song is only available to its supporters on Audius.";
  return "Couldn’t reach the song’s server.";
}

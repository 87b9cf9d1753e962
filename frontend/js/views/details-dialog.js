// "Show details": the song's file, where it was imported from, its format,
// size and tags as the host reads them, and what Orvina knows about its
// listening.
import { bridge } from "../platform/bridge.js";
import { byId, element } from "../platform/dom.js";
import { formatSize } from "../pure/browse.js";
import { formatTime } from "../pure/time.js";
import { isOnline } from "../pure/catalogue-songs.js";
import { detailsFor } from "../model/details.js";
import { openDialog } from "./dialogs.js";

const tagLabels = [
  ["title", "Title"],
  ["artist", "Artist"],
  ["album", "Album"],
  ["album artist", "Album artist"],
  ["track", "Track"],
  ["disc", "Disc"],
  ["year", "Year"],
  ["genre", "Genre"],
];

// The request the dialog shows; an older answer arriving late is dropped.
let showing = 0;

function present(value) {
  return value !== undefined && value !== null && String(value).trim() !== "";
}

// Made on first use and kept: the list formats a date for every row it
// draws, and building a date format costs far more than using one.
let dateFormat = null;

export function formatDate(milliseconds) {
  if (typeof milliseconds !== "number" || !Number.isFinite(milliseconds) || milliseconds <= 0) return "";
  dateFormat ??= new Intl.DateTimeFormat(undefined, { year: "numeric", month: "short", day: "numeric" });
  return dateFormat.format(new Date(milliseconds));
}

function drawRows(rows) {
  const list = byId("song-details-list");
  const nodes = [];
  for (const [label, value] of rows) {
    if (!present(value)) continue;
    nodes.push(element("dt", "", label), element("dd", "", String(value)));
  }
  list.replaceChildren(...nodes);
}

function statisticsRows(id) {
  const details = detailsFor(id) || {};
  return [
    ["Length", Number.isFinite(details.duration) ? formatTime(details.duration) : ""],
    ["Added", formatDate(details.added)],
    ["Plays", Number.isFinite(details.plays) ? details.plays : ""],
    ["Last played", formatDate(details.lastPlayed)],
    ["Skips", Number.isFinite(details.skips) && details.skips > 0 ? details.skips : ""],
  ];
}

// The tags as the file holds them, or (until the file has been read) as
// the library lists the song.
function tagRows(tags) {
  const given = tags && typeof tags === "object" ? tags : {};
  return tagLabels.map(([key, label]) => [label, present(given[key]) && typeof given[key] !== "object" ? given[key] : ""]);
}

export async function showSongDetails(song) {
  const request = ++showing;
  byId("song-details-title").textContent = song.title || "Song details";
  const note = byId("song-details-status");
  note.textContent = "";
  drawRows([...tagRows({ title: song.title, artist: song.artist, album: song.album }), ...statisticsRows(song.id)]);
  openDialog("song-details");
  const desktop = bridge();
  if (isOnline(song) || !desktop || typeof desktop.SongFile !== "function") {
    if (isOnline(song)) {
      note.textContent = "An online song: Orvina keeps no file for it.";
      // What its catalogue answer told of it.
      drawRows([
        ...tagRows({ title: song.title, artist: song.artist, album: song.album, genre: song.genre }),
        ["Length", Number.isFinite(song.duration) ? formatTime(song.duration) : ""],
        ["Page", typeof song.permalink === "string" ? song.permalink : ""],
        ...statisticsRows(song.id).filter(([label]) => label !== "Length"),
      ]);
    }
    return;
  }
  try {
    const file = await desktop.SongFile(song.id);
    if (request !== showing) return;
    if (!file || typeof file !== "object") throw new Error("no answer");
    drawRows([
      ["File", file.path],
      // Songs imported before Orvina kept it have none, and show no row.
      ["Imported from", typeof file.sourcePath === "string" ? file.sourcePath : ""],
      ["Format", file.format],
      ["Size", formatSize(file.size)],
      ...tagRows(file.tags),
      ...statisticsRows(song.id),
    ]);
  } catch {
    if (request === showing) note.textContent = "Orvina could not read this song’s file.";
  }
}

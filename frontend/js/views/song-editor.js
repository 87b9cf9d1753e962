// "Edit details…": a form with the song's title, artist, album, album
// artist, genre, track, disc and year. For several songs a field shows the
// value they share, or "Several values" when they differ, and only the
// fields the listener changed are saved. After saving, the status line offers
// Undo; "Use the file’s tags" drops the songs' edits.
import { byId } from "../platform/dom.js";
import { status, statusText } from "../platform/status.js";
import { detailsFor } from "../model/details.js";
import { editFields, editSongs, undoEdits, dropEdits } from "../model/edits.js";
import { openDialog } from "./dialogs.js";

const inputIds = {
  title: "edit-title", artist: "edit-artist", album: "edit-album", albumArtist: "edit-album-artist",
  genre: "edit-genre", track: "edit-track", disc: "edit-disc", year: "edit-year",
};

let editing = [];
// The fields the listener typed into since the form opened.
const touched = new Set();
// The notice that Undo belongs to, and what it puts back.
let undoNotice = "";
let undoEntries = [];

// The value a field shows for a song: its record's texts, its details'
// numbers ("3/12" with a total).
export function fieldValue(song, field) {
  if (field === "title" || field === "artist" || field === "album") return song[field] ?? "";
  const detail = detailsFor(song.id) || {};
  if (field === "albumArtist" || field === "genre") return detail[field] ?? "";
  const number = detail[field];
  if (!Number.isFinite(number) || number <= 0) return "";
  const total = field === "track" ? detail.trackTotal : field === "disc" ? detail.discTotal : undefined;
  return Number.isFinite(total) && total > 0 ? `${number}/${total}` : String(number);
}

// The value every song shares, or null when they differ.
export function sharedValue(songs, field) {
  const first = fieldValue(songs[0], field);
  return songs.every((song) => fieldValue(song, field) === first) ? first : null;
}

function describe(songs) {
  return songs.length === 1 ? `“${songs[0].title}”` : `${songs.length} songs`;
}

export function openSongEditor(songs) {
  editing = songs.filter((song) => song && typeof song.id === "string");
  if (!editing.length) return;
  touched.clear();
  const several = editing.length > 1;
  byId("song-editor-title").textContent = several ? `Edit details of ${editing.length} songs` : "Edit details";
  byId("song-editor-note").textContent = several ? "Only the fields you change are saved, for every song." : "";
  for (const field of editFields) {
    const input = byId(inputIds[field]);
    const value = sharedValue(editing, field);
    input.value = value ?? "";
    input.placeholder = value === null ? "Several values" : input.dataset.hint ?? "";
  }
  openDialog("song-editor");
  byId("edit-title").focus();
}

function offerUndo(text, undo) {
  status(text);
  undoNotice = text;
  undoEntries = undo;
  byId("status-undo").hidden = undo.length === 0;
}

async function save(event) {
  event.preventDefault();
  const songs = editing;
  const fields = {};
  for (const field of touched) fields[field] = byId(inputIds[field]).value.trim();
  if (!songs.length) return;
  if (Object.keys(fields).length === 0) {
    byId("song-editor").close();
    return;
  }
  if (fields.title === "") {
    byId("song-editor-note").textContent = "A song needs a title.";
    return;
  }
  try {
    const { undo } = await editSongs(songs, fields);
    byId("song-editor").close();
    offerUndo(`Saved the details of ${describe(songs)}.`, undo);
  } catch (error) {
    byId("song-editor-note").textContent = `Orvina could not save these details: ${error?.message ?? error}`;
  }
}

async function revert() {
  const songs = editing;
  try {
    const { undo } = await dropEdits(songs);
    byId("song-editor").close();
    offerUndo(`${describe(songs)} ${songs.length === 1 ? "uses" : "use"} the file’s tags again.`, undo);
  } catch {
    byId("song-editor-note").textContent = "Orvina could not go back to the file’s tags.";
  }
}

async function undo() {
  const entries = undoEntries;
  undoEntries = [];
  byId("status-undo").hidden = true;
  try {
    await undoEdits(entries);
    status("Details put back as they were.");
  } catch {
    status("Orvina could not undo the edit.", "error");
  }
}

export function wireSongEditor() {
  for (const field of editFields) {
    const input = byId(inputIds[field]);
    input.dataset.hint = input.placeholder;
    input.addEventListener("input", () => touched.add(field));
  }
  byId("song-editor-form").addEventListener("submit", save);
  byId("song-editor-revert").addEventListener("click", revert);
  byId("status-undo").addEventListener("click", undo);
  // Undo belongs to its notice: once the line says something else, it goes.
  new MutationObserver(() => {
    if (statusText() !== undoNotice) byId("status-undo").hidden = true;
  }).observe(byId("status"), { childList: true, characterData: true, subtree: true });
}

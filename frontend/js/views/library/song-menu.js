// The menu of songs, albums and artists in the library view: play, play
// next, add to the queue or a playlist, go to the album or artist, show
// details, edit them, read the tags again, remove from the library.
import { status } from "../../platform/status.js";
import { albumOrder, artistKey } from "../../pure/browse.js";
import { state } from "../../model/state.js";
import { detailsFor } from "../../model/details.js";
import { playSelection } from "../../model/playback.js";
import { addToPlaylist } from "../../model/library.js";
import { playNext, addToQueue } from "../../model/queue.js";
import { albumOfSong, inAlbumOrder } from "../../model/browse-cache.js";
import { isOnline } from "../../pure/catalogue-songs.js";
import { rereadTags } from "../../model/edits.js";
import { showSongDetails } from "../details-dialog.js";
import { openSongEditor } from "../song-editor.js";
import { openNewPlaylist } from "../playlists.js";
import { goTo, openAlbum, openArtist } from "./navigation.js";
import { confirmRemoval } from "./removal.js";
import { goToArtistPage, hasArtistPage, openOnAudiusEntries } from "../online-song-menu.js";

function describe(songs) {
  return songs.length === 1 ? `“${songs[0].title}”` : `${songs.length} songs`;
}

// "Add to playlist": a new playlist that starts with the songs, or one of
// the listener's own (passed over when it holds them all already).
export function playlistEntries(songs) {
  const entries = [{
    label: "New playlist…",
    run: () => openNewPlaylist(songs),
  }];
  for (const list of state.lists) {
    entries.push({
      label: list.name,
      disabled: songs.every((song) => list.tracks.includes(song.id)),
      run: () => {
        if (addToPlaylist(list.id, songs) > 0) status(`Added to ${list.name}.`);
      },
    });
  }
  return entries;
}

// The actions on songs. `group` is the album or artist they came from, whose
// own page needs no "Go to" entry; `around` is the list a single song was
// chosen in.
export function songMenu(songs, group = null, around = null) {
  const first = songs[0];
  const single = songs.length === 1;
  const entries = [
    // One song of a list plays as a click on its row does, with the list after it.
    { label: "Play", run: () => playSelection(first, single && around ? around : songs) },
    { label: "Play next", run: () => { playNext(songs); status(`${describe(songs)} will play next.`); } },
    { label: "Add to queue", run: () => { addToQueue(songs); status(`Added ${describe(songs)} to the queue.`); } },
    { label: "Add to playlist", items: playlistEntries(songs) },
  ];
  if (!group) {
    const album = single ? albumOfSong(first) : null;
    const artists = new Set(songs.map((song) => artistKey(song.artist)));
    entries.push(
      { label: "Go to album", disabled: !album, run: () => goTo(openAlbum, album.key) },
      hasArtistPage(songs)
        ? { label: "Go to artist", run: () => goToArtistPage(first) }
        : { label: "Go to artist", disabled: artists.size !== 1 || artists.has(""), run: () => goTo(openArtist, artistKey(first.artist)) },
      { label: "Show details", disabled: !single, run: () => showSongDetails(first) },
      ...openOnAudiusEntries(songs),
    );
  } else if (group.kind === "album") {
    entries.push({ label: "Go to artist", disabled: !group.group.artist, run: () => goTo(openArtist, artistKey(group.group.artist)) });
  }
  // Only the library's own songs have details to edit and tags to read.
  const local = songs.filter((song) => !isOnline(song));
  entries.push(
    { label: "Edit details…", disabled: local.length === 0, run: () => openSongEditor(local) },
    {
      label: "Re-read tags",
      disabled: local.length === 0,
      run: () => rereadTags(local).catch(() => status("Orvina could not read the tags again.", "error")),
    },
  );
  entries.push({ label: "Remove from library", run: () => confirmRemoval(songs) });
  return entries;
}

// The menu of an album card or artist row, or of their page: their songs
// in album order.
export function groupMenu(target) {
  if (target.kind === "album") return songMenu(albumOrder(target.group.songs, detailsFor), target);
  return songMenu(inAlbumOrder(target.group.songs), target);
}

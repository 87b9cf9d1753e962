// The menu of a song in the queue dialog: it plays where it stands in the
// queue, and leaves the queue rather than the library. Going to its album
// or artist closes the dialog.
import { byId } from "../platform/dom.js";
import { artistKey } from "../pure/browse.js";
import { choose } from "../model/playback.js";
import { playNext, removeFromQueue } from "../model/queue.js";
import { albumOfSong } from "../model/browse-cache.js";
import { showSongDetails } from "./details-dialog.js";
import { playlistEntries } from "./library/song-menu.js";
import { goTo, openAlbum, openArtist } from "./library/navigation.js";
import { goToArtistPage, hasArtistPage, openOnAudiusEntries } from "./online-song-menu.js";

export function queueSongMenu(song) {
  const leaveQueue = (then) => () => {
    const dialog = byId("queue-dialog");
    if (dialog.open) dialog.close();
    then();
  };
  const album = albumOfSong(song);
  const artist = artistKey(song.artist);
  return [
    { label: "Play", run: leaveQueue(() => choose(song, true)) },
    { label: "Play next", run: () => playNext([song]) },
    { label: "Add to playlist", items: playlistEntries([song]) },
    { label: "Go to album", disabled: !album, run: leaveQueue(() => goTo(openAlbum, album.key)) },
    hasArtistPage([song])
      ? { label: "Go to artist", run: leaveQueue(() => goToArtistPage(song)) }
      : { label: "Go to artist", disabled: artist === "", run: leaveQueue(() => goTo(openArtist, artist)) },
    { label: "Show details", run: () => showSongDetails(song) },
    ...openOnAudiusEntries([song]),
    { label: "Remove from queue", run: () => removeFromQueue([song.id]) },
  ];
}

// The page's one player: the host's audio player (host-audio.js) where the
// host offers it, otherwise the document's own audio element, as in a plain
// browser. Both have the element's interface, so the rest of the page does
// not ask which it has.
import { bridge, subscribe } from "./bridge.js";
import { services } from "./services.js";
import { HostAudio } from "./host-audio.js";

let hostPlayer = null;

export function audioPlayer() {
  if (hostPlayer) return hostPlayer;
  const desktop = bridge();
  if (desktop && typeof desktop.PlayerLoad === "function") {
    hostPlayer = new HostAudio(desktop);
    const player = hostPlayer;
    subscribe("orvina:player", (name, detail) => player.hostEvent(name, detail));
    // The host's player outlives the page: after a reload, or the page's
    // process stopping, it would go on with what the page before played.
    // The new page starts from silence and loads what it restores.
    player.call("PlayerStop");
    return hostPlayer;
  }
  return typeof document === "undefined" ? null : document.getElementById("audio");
}

// Whether the host produces the sound (and so can go on into the next song by itself).
export function playsInHost() {
  return audioPlayer() instanceof HostAudio;
}

// A local song comes from the host's loopback audio server when it has one,
// else from the page's own origin; the host's player knows both.
export function localSource(song) {
  return `${services().localMedia || ""}/local/track/${encodeURIComponent(song.id)}`;
}

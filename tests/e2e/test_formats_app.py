"""Real collections in the real app: a file of every further format GStreamer plays imported with its
tags and cover and played to its end through the loopback audio server (Monkey's Audio skipped with the
reason); a song whose embedded cover is a 24,000 x 24,000 PNG imported without it and played without
the app growing; and an import during which the tag reader is killed again and again, whose songs all
end up with their tags, at once or at the next start."""
import json
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import zlib

from orvina_app import Home, run_script
from test_import_media import fixtures, tearDownModule  # noqa: F401 (the fixtures go at the end)

LISTEN = """
const events = [];
window.orvina.on("orvina:import", (payload) => events.push(payload));
"""

# Plays each song of the library to its end; what each one did, by title.
PLAY_ALL = """
const services = JSON.parse(document.querySelector('meta[name="orvina-services"]').content);
const { missingDecoder } = await import("./js/pure/decoders.js");
const played = {};
for (const track of await window.orvina.Desktop.Library()) {
  const audio = new Audio();
  audio.src = services.localMedia + "/local/track/" + encodeURIComponent(track.id);
  played[track.title] = {
    missing: missingDecoder(track.ext, (type) => audio.canPlayType(type)),
    outcome: await new Promise((resolve) => {
      const timer = setTimeout(() => resolve("timed out"), 15000);
      audio.addEventListener("ended", () => { clearTimeout(timer); resolve(audio.duration > 0 ? "ended" : "no length"); });
      audio.addEventListener("error", () => { clearTimeout(timer); resolve("error " + (audio.error && audio.error.code)); });
      audio.play().catch((error) => resolve("refused " + error));
    }),
  };
}
"""


def png_rows(width, height):
    """A white RGB PNG of the given size, compressed as it is written: 24,000 x 24,000 is 1.7 GB of
    pixels but under 2 MB of file."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    compressor = zlib.compressobj(9)
    row = b"\x00" + b"\xff" * (width * 3)
    compressed = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", compressed) + chunk(b"IEND", b"")


def tagged_copy(source, target, title):
    """A copy of an MP3 fixture with its own title (so its own bytes)."""
    shutil.copyfile(source, target)
    subprocess.run(["/usr/bin/python3", "-c", "import sys\nfrom mutagen.id3 import ID3, TIT2\n"
                    "tags = ID3(sys.argv[1]); tags.delall('TIT2'); tags.add(TIT2(encoding=3, text=sys.argv[2]));"
                    " tags.save(sys.argv[1], v2_version=3)", target, title], check=True)


class Formats(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.folder, self.manifest = fixtures()

    def tearDown(self):
        self.home.remove()

    def test_every_format_is_imported_with_its_tags_and_cover_and_plays(self):
        formats = os.path.join(self.folder, "formats")
        with open(os.path.join(formats, "formats.json")) as file:
            entries = json.load(file)["files"]
        value = run_script(self.home, LISTEN + """
            const counts = await window.orvina.Desktop.ImportFolders();
        """ + PLAY_ALL + """
            return { counts, finished: events[events.length - 1], tracks: await window.orvina.Desktop.Library(), played };
        """, picks=[formats], timeout=240).value()
        tracks = {track["title"]: track for track in value["tracks"]}
        for entry in entries:
            with self.subTest(entry["file"]):
                if not entry["streamed"]:
                    self.assertNotIn(entry["title"], tracks)
                    continue
                track = tracks[entry["title"]]
                self.assertEqual((track["artist"], track["album"], track["art"], track["ext"]),
                                 (entry["artist"], entry["album"], entry["art"], os.path.splitext(entry["file"])[1]))
                with open(os.path.join(self.home.library, track["id"] + ".cover"), "rb") as stored, \
                        open(os.path.join(formats, entry["cover"]), "rb") as expected:
                    self.assertEqual(stored.read(), expected.read())
                # The page finds a decoder where the host did, and the song plays to its end.
                self.assertEqual(value["played"][entry["title"]], {"missing": None, "outcome": "ended"})
        skips = {os.path.basename(skip["path"]): skip["reason"] for skip in value["finished"]["skips"]}
        self.assertEqual(skips["tagged.ape"], "Monkey's Audio files cannot be played: GStreamer reads them only "
                                              "from a local file, and the player streams its songs")
        self.assertEqual(value["counts"]["failed"], 0)

    def test_a_format_whose_decoder_is_missing_is_refused_with_the_reason(self):
        # WavPack's decoder ranked out, as a machine without it would have it, for the host and the web engine alike.
        value = run_script(self.home, LISTEN + """
            const counts = await window.orvina.Desktop.Import();
            return { counts, finished: events[events.length - 1], tracks: await window.orvina.Desktop.Library() };
        """, picks=[os.path.join(self.folder, "formats", "tagged.wv")],
            env={"GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX,wavpackdec:NONE"}).value()
        self.assertEqual(value["tracks"], [])
        self.assertEqual(value["finished"]["skips"], [{
            "path": os.path.join(self.folder, "formats", "tagged.wv"),
            "reason": "no decoder for WavPack audio is installed (gstreamer1.0-plugins-good)"}])

    def test_a_cover_of_24000_by_24000_pixels_is_left_out_and_the_song_plays(self):
        music = os.path.join(self.home.path, "Music")
        os.makedirs(music)
        song = os.path.join(music, "huge.mp3")
        shutil.copyfile(os.path.join(self.folder, "tagged.mp3"), song)
        picture = os.path.join(self.home.path, "huge.png")
        with open(picture, "wb") as file:
            file.write(png_rows(24000, 24000))
        self.assertLess(os.path.getsize(picture), 6_291_456)
        subprocess.run(["/usr/bin/python3", "-c", "import sys\nfrom mutagen.id3 import ID3, APIC\n"
                        "tags = ID3(sys.argv[1]); tags.delall('APIC');"
                        " tags.add(APIC(encoding=3, mime='image/png', type=3, desc='', data=open(sys.argv[2], 'rb').read()));"
                        " tags.save(sys.argv[1], v2_version=3)", song, picture], check=True)
        value = run_script(self.home, LISTEN + """
            await window.orvina.Desktop.ImportFolders();
            const [track] = await window.orvina.Desktop.Library();
            // Shown in the floating player and in the page as a playing song is.
            await window.orvina.Desktop.DisplayNotchWithArtwork(true, "top", track.id, track.title, track.artist, true, "");
        """ + PLAY_ALL + """
            await new Promise((resolve) => setTimeout(resolve, 1500));
            return { track, notes: events[events.length - 1].notes, played };
        """, picks=[music]).value()
        self.assertEqual(value["track"]["art"], "")
        self.assertEqual(value["notes"], [{"path": song,
                                           "note": "cover left out: 24,000 × 24,000 pixels, more than 16,000,000"}])
        self.assertEqual(value["played"]["Morning Tide"]["outcome"], "ended")
        self.assertFalse(os.path.exists(os.path.join(self.home.library, value["track"]["id"] + ".cover")))

    def test_songs_whose_tag_reader_was_killed_come_back_with_their_tags(self):
        music = os.path.join(self.home.path, "Music")
        os.makedirs(music)
        count = 150
        for number in range(count):
            tagged_copy(os.path.join(self.folder, "tagged.mp3"), os.path.join(music, f"file {number:02}.mp3"),
                        f"Song {number:02}")
        stop = threading.Event()
        kills = []

        marker = b"\0HOME=" + self.home.path.encode() + b"\0"

        def kill_tag_readers():
            # The tag readers of this run's app alone: by their name, then by the home they run with.
            while not stop.is_set():
                for entry in os.listdir("/proc"):
                    if not entry.isdigit() or int(entry) in kills:
                        continue
                    try:
                        with open(f"/proc/{entry}/comm") as file:
                            if not file.read().startswith("orvina-tag-read"):
                                continue
                        with open(f"/proc/{entry}/environ", "rb") as file:
                            if marker not in b"\0" + file.read():
                                continue
                        os.kill(int(entry), signal.SIGKILL)
                        kills.append(int(entry))
                    except OSError:
                        continue
                time.sleep(0.005)

        killer = threading.Thread(target=kill_tag_readers)
        killer.start()
        try:
            first = run_script(self.home, """
                await window.orvina.Desktop.ImportFolders();
                return (await window.orvina.Desktop.Library()).map((track) => track.title);
            """, picks=[music], timeout=240).value()
        finally:
            stop.set()
            killer.join()
        self.assertEqual(len(first), count)
        self.assertGreaterEqual(len(kills), 3, "the tag reader was hardly killed")
        expected = sorted(f"Song {number:02}" for number in range(count))
        # Songs whose reader died twice are read again a few seconds after the next start.
        value = run_script(self.home, """
            for (let tries = 0; tries < 60; tries += 1) {
              const titles = (await window.orvina.Desktop.Library()).map((track) => track.title);
              if (titles.every((title) => title.startsWith("Song "))) return titles;
              await new Promise((resolve) => setTimeout(resolve, 250));
            }
            return (await window.orvina.Desktop.Library()).map((track) => track.title);
        """).value()
        self.assertEqual(sorted(value), expected, f"after the import: {first}")
        print(f"tag reader killed {len(kills)} times; titled by file name after the import: "
              f"{sum(1 for title in first if not title.startswith('Song '))}")


if __name__ == "__main__":
    unittest.main()

"""The page in the real app: add music through the open dialog, play a local
song from the loopback audio server, seek and pause, restore it after a
restart, and remove the playing song."""
import math
import os
import shutil
import struct
import unittest
import wave

from orvina_app import Home, run_script

# Deterministic, silent audio output under Xvfb.
AUDIO_ENV = {"GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX"}

# Page-side helper shared by the scripts: waits for a condition with a bound.
WAIT = """
const waitFor = async (condition, what, limit = 20000) => {
  const start = performance.now();
  while (!condition()) {
    if (performance.now() - start > limit) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
};
const audio = (await import("/js/model/playback.js")).audio();
const text = (id) => document.getElementById(id).textContent;
const { state } = await import("/js/model/state.js");
"""


def write_tone(path, seconds, frequency):
    """A mono 16-bit WAV tone; the frequency makes each file's bytes unique."""
    rate = 8000
    frames = bytearray()
    for index in range(int(seconds * rate)):
        frames += struct.pack("<h", int(8000 * math.sin(2 * math.pi * frequency * index / rate)))
    with wave.open(path, "wb") as output:
        output.setnchannels(1)
        output.setsampwidth(2)
        output.setframerate(rate)
        output.writeframes(bytes(frames))


class PagePlayback(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.sources = os.path.join(self.home.path, "sources")
        os.makedirs(self.sources)
        self.first = os.path.join(self.sources, "first.wav")
        self.second = os.path.join(self.sources, "second.wav")
        write_tone(self.first, 8, 330)
        write_tone(self.second, 8, 440)
        self.copy = os.path.join(self.sources, "copy-of-first.wav")
        shutil.copyfile(self.first, self.copy)

    def tearDown(self):
        self.home.remove()

    def script(self, body, picks=()):
        return run_script(self.home, WAIT + body, picks=picks, env=AUDIO_ENV).value()

    def test_import_play_seek_pause_restore_and_remove(self):
        first = self.script("""
            await waitFor(() => state.tracks !== undefined && window.orvina, "the page");
            document.getElementById("nav-library").click();
            document.getElementById("add-music").click();
            await waitFor(() => text("status") !== "", "the import notice");
            const notice = text("status");
            const idleTitle = document.title;
            const rows = [...document.querySelectorAll("#tracks .track-row")];
            rows[0].querySelector(".pick").click();
            await waitFor(() => !audio.paused && audio.currentTime > 0.2, "playback");
            const playing = text("playback-status");
            const songTitle = state.selected.title, songArtist = state.selected.artist, playingTitle = document.title;
            const seek = document.getElementById("seek");
            seek.value = "4.5";
            seek.dispatchEvent(new Event("input", { bubbles: true }));
            await waitFor(() => audio.currentTime >= 4.5, "the seek");
            await new Promise((resolve) => setTimeout(resolve, 300));
            document.getElementById("play").click();
            await waitFor(() => audio.paused, "the pause");
            return {
              notice, playing, rows: rows.length, selected: state.selected.id, src: audio.src,
              paused: text("playback-status"), time: audio.currentTime, duration: audio.duration,
              endTime: text("end-time"), idleTitle, songTitle, songArtist, playingTitle,
            };""", picks=[self.first, self.second, self.copy])
        self.assertEqual(first["notice"], "Added 2 songs · Already in library: 1")
        self.assertEqual(first["rows"], 2)
        self.assertEqual(first["playing"], "Playing from this computer")
        self.assertEqual(first["paused"], "Paused")
        self.assertRegex(first["selected"], r"^[0-9a-f]{64}$")
        self.assertRegex(first["src"], r"^http://127\.0\.0\.1:\d+/.+/local/track/" + first["selected"] + "$")
        self.assertGreaterEqual(first["time"], 4.5)
        self.assertAlmostEqual(first["duration"], 8, delta=0.1)
        self.assertEqual(first["endTime"], "0:08")
        # The page's title, which the window shows, follows the song.
        self.assertEqual(first["idleTitle"], "Orvina")
        expected = first["songTitle"] + (" — " + first["songArtist"] if first["songArtist"] else "")
        self.assertEqual(first["playingTitle"], expected)
        self.assertNotEqual(first["songTitle"], "")

        restored = self.script("""
            await waitFor(() => state.selected && state.pendingSeek === 0 && audio.readyState >= 1, "the restore");
            return { selected: state.selected.id, time: audio.currentTime, paused: audio.paused,
                     title: text("track-title"), queue: state.queue.length };""")
        self.assertEqual(restored["selected"], first["selected"])
        self.assertTrue(restored["paused"])
        self.assertEqual(restored["queue"], 2)
        # The playhead record holds the last whole second written while playing.
        self.assertLess(abs(restored["time"] - first["time"]), 1.1)

        removed = self.script("""
            await waitFor(() => state.selected && state.pendingSeek === 0 && audio.readyState >= 1, "the restore");
            const id = state.selected.id;
            document.getElementById("play").click();
            await waitFor(() => !audio.paused, "playback");
            document.getElementById("nav-library").click();
            document.querySelector(`#tracks .track-row[data-track="${id}"] button.icon`).click();
            document.getElementById("remove-track").click();
            await waitFor(() => !document.getElementById("remove-confirm").open, "the removal");
            return { title: text("track-title"), status: text("playback-status"), paused: audio.paused,
                     rows: document.querySelectorAll("#tracks .track-row").length, queue: state.queue,
                     message: text("status"), windowTitle: document.title };""")
        self.assertEqual(removed["title"], "Choose a song")
        self.assertEqual(removed["status"], "Choose a song to start listening.")
        self.assertTrue(removed["paused"])
        self.assertEqual(removed["rows"], 1)
        self.assertNotIn(first["selected"], removed["queue"])
        self.assertEqual(removed["message"], "")
        self.assertEqual(removed["windowTitle"], "Orvina")
        stored = sorted(name for name in os.listdir(self.home.library) if name.endswith(".wav"))
        self.assertEqual(len(stored), 1)
        self.assertNotIn(first["selected"] + ".wav", stored)


if __name__ == "__main__":
    unittest.main(verbosity=2)

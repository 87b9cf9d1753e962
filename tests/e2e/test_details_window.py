"""Song details and the window in the real app: a damaged details database is
set aside, rebuilt and reported while songs still import and play; a deleted
one is filled again in the background; WAVs with RIFF INFO get their titles;
the window title follows the page's, the web view's own menu stays away
outside text fields, and size and maximised state come back after a restart."""
import glob
import json
import os
import struct
import subprocess
import time
import unittest

from orvina_app import (Home, WindowManager, close_window, find_windows, run_script, start_app, window_geometry,
                        write_tone)

WINDOW_WAIT = 30


def riff_info(fields):
    body = b"INFO"
    for key, value in fields:
        data = value.encode("utf-8") + b"\x00"
        if len(data) % 2:
            data += b"\x00"
        body += key.encode("ascii") + struct.pack("<I", len(data)) + data
    return b"LIST" + struct.pack("<I", len(body)) + body


def write_tagged_tone(path, seconds, fields):
    """A tone WAV with a RIFF INFO list after its data, as rippers write it."""
    write_tone(path, seconds)
    with open(path, "rb") as file:
        data = file.read() + riff_info(fields)
    with open(path, "wb") as file:
        file.write(data[:4] + struct.pack("<I", len(data) - 8) + data[8:])


# Collects "orvina:details" payloads from the start of the script.
COLLECT = """
const desktop = window.orvina.Desktop;
const payloads = [];
window.orvina.on("orvina:details", (payload) => payloads.push(payload));
const waitFor = async (test, ms) => {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const found = payloads.find(test);
    if (found) return found;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return null;
};
"""


class DetailsDatabase(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        os.makedirs(self.home.library, mode=0o700)
        self.database = os.path.join(self.home.library, "details.sqlite")
        self.song = os.path.join(self.home.path, "01 - Pier Opening.wav")
        write_tagged_tone(self.song, 3, [("INAM", "Pier Opening"), ("IART", "Odd Harbor"), ("IPRD", "Drift"),
                                         ("ITRK", "6/9"), ("ICRD", "2015"), ("IGNR", "Blues")])

    def tearDown(self):
        self.home.remove()

    def test_garbage_database_is_set_aside_rebuilt_and_reported_while_songs_import_and_play(self):
        with open(self.database, "wb") as file:
            file.write(b"\x5a" * 20000)
        value = run_script(self.home, COLLECT + """
            await desktop.Import();
            const [song] = await desktop.Library();
            const stored = await waitFor((p) => p.changed && p.changed.some((d) => d.id === song.id), 10000);
            const page = await desktop.SongDetails(0, 10);
            const notice = await waitFor((p) => p.notice, 10000);
            await desktop.RecordListen(song.id, "played");
            const counted = await waitFor((p) => p.changed && p.changed.some((d) => d.plays === 1), 5000);
            const file = await desktop.SongFile(song.id);

            const services = JSON.parse(document.querySelector('meta[name="orvina-services"]').content);
            const audio = new Audio(services.localMedia + "/local/track/" + encodeURIComponent(song.id));
            await audio.play();
            await new Promise((resolve) => audio.addEventListener("timeupdate", () => audio.currentTime > 0.3 && resolve()));
            audio.pause();
            return { song, stored: !!stored, page, notice: notice && notice.notice, counted: !!counted, file,
                     played: audio.currentTime };
        """, picks=[self.song]).value()
        song = value["song"]
        self.assertEqual((song["title"], song["artist"], song["album"]), ("Pier Opening", "Odd Harbor", "Drift"))
        self.assertTrue(value["stored"], "the import's details reached the page")
        self.assertEqual(value["page"]["total"], 1)
        detail = value["page"]["items"][0]
        self.assertEqual((detail["track"], detail["trackTotal"], detail["year"], detail["genre"]), (6, 9, 2015, "Blues"))
        self.assertAlmostEqual(detail["duration"], 3.0, delta=0.05)
        self.assertEqual((detail["codec"], detail["sampleRate"], detail["channels"]), ("PCM", 8000, 1))
        self.assertGreater(detail["added"], 1.6e12)
        self.assertIn("damaged", value["notice"])
        self.assertTrue(value["counted"])
        self.assertEqual(value["file"]["format"], "PCM, 128 kbit/s, 8 kHz, mono")
        self.assertEqual(value["file"]["tags"]["title"], "Pier Opening")
        self.assertEqual(value["file"]["tags"]["track"], "6/9")
        self.assertEqual(value["file"]["size"], os.path.getsize(self.song))
        self.assertEqual(value["file"]["sourcePath"], self.song)
        self.assertGreater(value["played"], 0.3)
        aside = glob.glob(self.database + ".broken-*")
        self.assertEqual(len(aside), 1, aside)
        with open(aside[0], "rb") as file:
            self.assertEqual(file.read(), b"\x5a" * 20000)

        # The rebuilt database is used as it is on the next start, silently.
        again = run_script(self.home, COLLECT + """
            const page = await desktop.SongDetails(0, 10);
            await new Promise((resolve) => setTimeout(resolve, 1000));
            return { page, notices: payloads.filter((p) => p.notice).length };
        """).value()
        self.assertEqual(again["page"]["items"][0]["plays"], 1)
        self.assertEqual(again["notices"], 0)

    def test_deleted_database_is_filled_again_in_the_background(self):
        run_script(self.home, "await window.orvina.Desktop.Import(); return 1;", picks=[self.song]).value()
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.database + suffix):
                os.unlink(self.database + suffix)
        value = run_script(self.home, COLLECT + """
            const before = await desktop.SongDetails(0, 10);
            const finished = await waitFor((p) => p.fill && p.fill.done === p.fill.total, 20000);
            const after = await desktop.SongDetails(0, 10);
            return { before, finished: finished && finished.fill, after,
                     notices: payloads.filter((p) => p.notice).length };
        """).value()
        self.assertNotIn("duration", value["before"]["items"][0])
        self.assertEqual(value["finished"], {"done": 1, "total": 1})
        self.assertAlmostEqual(value["after"]["items"][0]["duration"], 3.0, delta=0.05)
        self.assertEqual(value["after"]["items"][0]["track"], 6)
        self.assertEqual(value["notices"], 0)
        self.assertTrue(os.path.exists(self.database))


def visible_windows():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], capture_output=True, text=True)
    return set(found.stdout.split())


class Window(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.state = os.path.join(self.home.path, ".local", "state", "orvina", "window.json")

    def tearDown(self):
        self.home.remove()

    def script_in_background(self, body):
        path = os.path.join(self.home.path, "script.js")
        with open(path, "w") as file:
            file.write(body)
        return start_app(self.home, arguments=["--run-script", path])

    def test_title_follows_the_page_and_right_click_shows_no_web_menu_outside_text_fields(self):
        app = self.script_in_background("""
            const field = document.createElement("input");
            const plain = document.createElement("div");
            field.style.cssText = "position:fixed;left:0;top:0;width:300px;height:60px;z-index:99999";
            plain.style.cssText = "position:fixed;left:0;top:60px;right:0;bottom:0;z-index:99999;background:#123";
            field.value = "some text";
            document.body.append(field, plain);
            document.title = "Tide \u2014 Lanterns";
            await new Promise((resolve) => setTimeout(resolve, 15000));
            return 1;
        """)
        try:
            windows = find_windows("Tide — Lanterns", timeout=WINDOW_WAIT, pid=None)
            self.assertEqual(len(windows), 1, "the window shows the page's title")
            window = windows[0]
            x, y, width, height = window_geometry(window)
            time.sleep(0.5)

            def right_click(at_x, at_y):
                before = visible_windows()
                subprocess.run(["xdotool", "mousemove", str(x + at_x), str(y + at_y), "click", "3"], check=True)
                time.sleep(1.0)
                opened = visible_windows() - before
                subprocess.run(["xdotool", "key", "Escape"], check=True)
                time.sleep(0.5)
                return opened

            self.assertEqual(right_click(width // 2, height // 2), set(), "no menu outside text fields")
            self.assertNotEqual(right_click(100, 30), set(), "cut, copy and paste in a text field")
        finally:
            app.wait(timeout=60)

    def test_size_and_maximised_state_come_back_after_a_restart(self):
        manager = WindowManager()
        try:
            def launch():
                app = start_app(self.home)
                windows = find_windows("Orvina", timeout=WINDOW_WAIT, pid=None)
                self.assertEqual(len(windows), 1)
                time.sleep(1.0)
                return app, windows[0]

            def close(app, window):
                close_window(window)
                app.wait(timeout=30)

            app, window = launch()
            subprocess.run(["xdotool", "windowsize", window, "900", "620"], check=True)
            time.sleep(1.5)
            close(app, window)
            with open(self.state) as file:
                self.assertEqual(json.load(file), {"width": 900, "height": 620, "maximized": False})

            app, window = launch()
            self.assertEqual(window_geometry(window)[2:], (900, 620))
            subprocess.run(["wmctrl", "-i", "-r", window, "-b", "add,maximized_vert,maximized_horz"], check=True)
            time.sleep(1.5)
            close(app, window)
            with open(self.state) as file:
                self.assertEqual(json.load(file), {"width": 900, "height": 620, "maximized": True})

            app, window = launch()
            state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE"], capture_output=True, text=True).stdout
            self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
            self.assertGreater(window_geometry(window)[2], 1000)
            close(app, window)
        finally:
            manager.stop()


if __name__ == "__main__":
    unittest.main()

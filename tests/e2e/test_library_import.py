"""Importing folders into the real app: the folder chooser answered by --pick, the progress
events and library deltas the page hears, cancel, drops from another GTK window (files and
folders imported; anything else refused, and the page never navigates), and the clean-up and
adoption at the next start."""
import hashlib
import json
import os
import struct
import subprocess
import threading
import time
import unittest

from orvina_app import SOURCE_DIR, Home, answer_file_chooser, find_windows, run_script, window_geometry
from test_import_media import fixtures, tearDownModule  # noqa: F401 (the fixtures go at the end)

DRAG_SOURCE = os.path.join(SOURCE_DIR, "tests", "e2e", "drag_source.py")
DROP_TIMEOUT = 60

LISTEN = """
const events = [];
const deltas = [];
window.orvina.on("orvina:import", (payload) => events.push(payload));
window.orvina.on("orvina:library", (delta) => deltas.push(delta));
const settled = () => new Promise((resolve) => setTimeout(resolve, 400));
"""


def tiny_wav(path, number):
    """A few samples of a WAV whose bytes differ for every number."""
    frames = struct.pack("<4h", number & 0x7FFF, (number >> 15) & 0x7FFF, 7, 9)
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16)
    header += b"data" + struct.pack("<I", len(frames))
    with open(path, "wb") as file:
        file.write(header + frames)


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def read_index(home):
    with open(os.path.join(home.library, "library.json")) as file:
        return json.load(file)


class FolderImport(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.folder, self.manifest = fixtures()
        self.music = os.path.join(self.home.path, "Music")

    def tearDown(self):
        self.home.remove()

    def put(self, relative, fixture):
        path = os.path.join(self.music, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(os.path.join(self.folder, fixture), "rb") as source, open(path, "wb") as target:
            target.write(source.read())
        return path

    def test_folder_chooser_events_and_deltas(self):
        self.put("Artist/Album/01.mp3", "tagged.mp3")
        self.put("Artist/Album/02.flac", "tagged.flac")
        self.put("Other/x.ogg", "tagged.ogg")
        self.put(".hidden/y.m4a", "tagged.m4a")
        outside = os.path.join(self.home.path, "outside")
        os.makedirs(outside)
        os.symlink(outside, os.path.join(self.music, "link out"))
        self.put("Other/z.wav", "tagged.wav")
        os.rename(os.path.join(self.music, "Other/z.wav"), os.path.join(outside, "z.wav"))
        os.mkfifo(os.path.join(self.music, "Other/pipe.mp3"))

        value = run_script(self.home, LISTEN + """
            const counts = await window.orvina.Desktop.ImportFolders();
            await settled();
            return { counts, events, deltas, tracks: await window.orvina.Desktop.Library() };
        """, picks=[self.music]).value()
        self.assertEqual(value["counts"], {"added": 3, "duplicate": 0, "failed": 1})
        titles = [track["title"] for track in value["tracks"]]
        self.assertEqual(titles, [self.manifest[name]["title"] for name in ("tagged.mp3", "tagged.flac",
                                                                           "tagged.ogg")])
        events = value["events"]
        self.assertEqual(events[0]["phase"], "started")
        self.assertEqual(events[-1]["phase"], "finished")
        self.assertTrue(all(event["phase"] == "progress" for event in events[1:-1]))
        finished = events[-1]
        # The link is passed over, and counted: seen, done and skipped.
        self.assertEqual((finished["seen"], finished["done"], finished["added"], finished["failed"],
                          finished["skipped"]), (5, 5, 3, 1, 1))
        self.assertEqual(finished["skipGroups"], [{"group": "links not followed", "count": 1, "kinds": ["link out"]}])
        self.assertEqual(finished["failures"], [{
            "path": os.path.join(self.music, "Other/pipe.mp3"),
            "reason": "file must be a regular audio file under 750 MiB"}])
        # The deltas the page heard add up to the library, and the index holds it too.
        added = [track for delta in value["deltas"] for track in delta["added"]]
        self.assertEqual(added, value["tracks"])
        self.assertEqual(read_index(self.home), value["tracks"])

    def test_cancel_keeps_what_was_imported(self):
        count = 3000
        for number in range(count):
            os.makedirs(os.path.join(self.music, str(number // 100)), exist_ok=True)
            tiny_wav(os.path.join(self.music, str(number // 100), f"{number:05}.wav"), number)
        value = run_script(self.home, LISTEN + """
            let asked = false;
            window.orvina.on("orvina:import", (payload) => {
              if (payload.phase === "started" && !asked) {
                asked = true;
                window.orvina.Desktop.CancelImport();
              }
            });
            const counts = await window.orvina.Desktop.ImportFolders();
            await settled();
            return { counts, finished: events[events.length - 1],
                     length: (await window.orvina.Desktop.Library()).length };
        """, picks=[self.music]).value()
        counts, finished = value["counts"], value["finished"]
        self.assertEqual(finished["phase"], "finished")
        self.assertTrue(finished["cancelled"])
        self.assertGreater(counts["added"], 0)
        self.assertLess(counts["added"], count)
        self.assertEqual(value["length"], counts["added"])
        self.assertEqual(len(read_index(self.home)), counts["added"])

    def test_a_name_typed_into_the_real_chooser_leaves_no_folder_behind(self):
        # GTK makes the folder named in the chooser's location field when it
        # does not exist; the app takes it away and reports the name as not
        # imported.
        self.put("Artist 01/01.mp3", "tagged.mp3")
        typed = os.path.join(self.music, "Nothing by this name")

        # In a folder that shows its entries, Open answers for the name typed.
        thread = threading.Thread(target=answer_file_chooser,
                                  args=("Add folders to Orvina", typed, ["alt+Home"]))
        thread.start()
        value = run_script(self.home, LISTEN + """
            const counts = await window.orvina.Desktop.ImportFolders();
            await settled();
            return { counts, finished: events[events.length - 1] };
        """).value()
        thread.join(timeout=30)
        self.assertFalse(os.path.exists(typed))
        self.assertEqual(sorted(os.listdir(self.music)), ["Artist 01"])
        self.assertEqual(value["counts"], {"added": 0, "duplicate": 0, "failed": 1})
        [failure] = value["finished"]["failures"]
        self.assertEqual(failure["path"], typed)
        self.assertIn("no such file or directory", failure["reason"])

    def test_next_start_adopts_orphans_and_removes_temporaries(self):
        os.makedirs(os.path.join(self.home.library, "Artwork"), mode=0o700)
        tagged = os.path.join(self.folder, "tagged.mp3")
        orphan = sha256(tagged) + ".mp3"
        with open(tagged, "rb") as source, open(os.path.join(self.home.library, orphan), "wb") as target:
            target.write(source.read())
        leftovers = [".import-1a2b", ".library-3c4d", os.path.join("Artwork", ".artwork-5e6f")]
        for name in leftovers:
            with open(os.path.join(self.home.library, name), "w") as file:
                file.write("left by a crash")
        value = run_script(self.home, "return await window.orvina.Desktop.Library();").value()
        self.assertEqual([(t["id"], t["title"]) for t in value], [(orphan[:64], self.manifest["tagged.mp3"]["title"])])
        for name in leftovers:
            self.assertFalse(os.path.exists(os.path.join(self.home.library, name)), name)
        self.assertEqual(read_index(self.home), value)


    def test_songs_listed_without_a_tag_reader_are_read_again_at_the_next_start_with_one(self):
        """A library made while no tag reader could be started, as a build of
        the app alone once made it: the songs named after their files, the
        details filled without tags. That start says what is missing and
        refuses an import; the next start with the reader puts the tags into
        library.json in place and keeps the listening statistics."""
        os.makedirs(self.home.library, mode=0o700)
        tagged = os.path.join(self.folder, "tagged.mp3")
        plain = os.path.join(self.folder, "plain.wav")
        listed = []
        for path, title in ((plain, "plain"), (tagged, "Morning file")):
            name = sha256(path) + os.path.splitext(path)[1]
            with open(path, "rb") as source, open(os.path.join(self.home.library, name), "wb") as target:
                target.write(source.read())
            listed.append({"id": name[:64], "title": title, "artist": "", "album": "", "ext": name[64:], "art": ""})
        with open(os.path.join(self.home.library, "library.json"), "w") as file:
            json.dump(listed, file)
        without = {"ORVINA_TAG_READER": os.path.join(self.home.path, "no-such-tag-reader")}
        first = run_script(self.home, """
            const desktop = window.orvina.Desktop;
            const said = [];
            window.orvina.on("orvina:import", (payload) => said.push(payload));
            const counts = await desktop.Import();
            let details = {};
            for (let waited = 0; waited < 30000 && !details.added; waited += 200) {
              await new Promise((resolve) => setTimeout(resolve, 200));
              details = (await desktop.SongDetails(0, 10)).items[1];
            }
            await desktop.RecordListen(details.id, "played");
            return { counts, said, details, status: document.getElementById("status").textContent };
        """, picks=[os.path.join(self.folder, "tagged.flac")], env=without)
        value = first.value()
        missing = [line for line in first.stderr.splitlines() if line.startswith("orvina: missing:")]
        self.assertEqual(len(missing), 1, first.stderr)
        self.assertIn("the tag reader orvina-tag-reader", missing[0])
        self.assertEqual(value["counts"], {"added": 0, "duplicate": 0, "failed": 0})
        refusal = "Cannot read tags: the tag reader %s is missing" % without["ORVINA_TAG_READER"]
        self.assertEqual([(p["phase"], p["message"]) for p in value["said"]], [("refused", refusal)])
        self.assertEqual(value["status"], refusal)
        self.assertNotIn("duration", value["details"])  # filled, but without tags
        self.assertEqual(read_index(self.home), listed)

        second = run_script(self.home, """
            const desktop = window.orvina.Desktop;
            const changes = [];
            window.orvina.on("orvina:library", (delta) => changes.push(delta));
            let tracks = await desktop.Library();
            for (let waited = 0; waited < 30000 && tracks[1].title === "Morning file"; waited += 200) {
              await new Promise((resolve) => setTimeout(resolve, 200));
              tracks = await desktop.Library();
            }
            const details = (await desktop.SongDetails(0, 10)).items;
            return { tracks, details, changes };
        """)
        value = second.value()
        self.assertNotIn("orvina: missing:", second.stderr)
        song = self.manifest["tagged.mp3"]
        self.assertEqual([t["id"] for t in value["tracks"]], [t["id"] for t in listed])
        self.assertEqual(value["tracks"][0], listed[0])  # no tags: its record stays
        healed = value["tracks"][1]
        self.assertEqual((healed["title"], healed["artist"], healed["album"]), (song["title"], song["artist"], song["album"]))
        self.assertTrue(healed["art"].startswith("image/"))
        self.assertTrue(os.path.exists(os.path.join(self.home.library, healed["id"] + ".cover")))
        self.assertEqual(read_index(self.home), value["tracks"])
        self.assertEqual(value["details"][1]["plays"], 1)
        self.assertGreater(value["details"][1]["duration"], 0)
        self.assertIn(healed, [track for change in value["changes"] for track in change["added"]])


class DropImport(unittest.TestCase):
    """A real drag from another GTK window onto the app, driven by xdotool."""

    def setUp(self):
        self.home = Home()
        self.folder, self.manifest = fixtures()

    def tearDown(self):
        self.home.remove()

    def drop(self, kind, items):
        """Runs the app, drags `items` onto it and gives what the page saw."""
        outcome = {}

        def drag():
            windows = find_windows("Orvina", timeout=60)
            if not windows:
                outcome["error"] = "the app window did not appear"
                return
            time.sleep(2)  # the page loads and subscribes
            source = subprocess.Popen(["/usr/bin/python3", DRAG_SOURCE, "1040", "620", kind, *items],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                if source.stdout.readline().strip() != "ready":
                    outcome["error"] = "drag source did not start: " + source.stderr.read()
                    return
                found = find_windows("Orvina drag source", timeout=20)
                x, y, width, height = window_geometry(found[0])
                start = (x + width // 2, y + height // 2)
                subprocess.run(["xdotool", "mousemove", str(start[0]), str(start[1])], check=True)
                time.sleep(0.3)
                subprocess.run(["xdotool", "mousedown", "1"], check=True)
                # Small steps: the source starts its drag once the pointer has moved past a threshold.
                for step in range(1, 31):
                    px = start[0] + (400 - start[0]) * step // 30
                    py = start[1] + (300 - start[1]) * step // 30
                    subprocess.run(["xdotool", "mousemove", str(px), str(py)], check=True)
                    time.sleep(0.05)
                time.sleep(0.5)
                subprocess.run(["xdotool", "mouseup", "1"], check=True)
                outcome["source"] = source.stdout.readline().strip()
            finally:
                source.terminate()
                source.wait(timeout=10)
                source.stdout.close()
                source.stderr.close()

        thread = threading.Thread(target=drag)
        thread.start()
        value = run_script(self.home, LISTEN + """
            const last = await new Promise((resolve) => {
              window.orvina.on("orvina:import", (payload) => {
                if (payload.phase === "finished" || payload.phase === "refused") resolve(payload);
              });
              setTimeout(() => resolve(null), %d);
            });
            await settled();
            return { last, phases: events.map((event) => event.phase), href: location.href,
                     tracks: await window.orvina.Desktop.Library() };
        """ % (DROP_TIMEOUT * 1000), timeout=DROP_TIMEOUT + 60).value()
        thread.join(timeout=30)
        self.assertNotIn("error", outcome, outcome.get("error"))
        self.assertEqual(outcome.get("source"), "drag-end")
        # The web view did not act on the drop: the page is still ours.
        self.assertEqual(value["href"], "orvina://app/index.html")
        return value

    def test_dropped_files_and_folders_are_imported(self):
        album = os.path.join(self.home.path, "Dropped Album")
        os.makedirs(album)
        for name in ("tagged.flac", "tagged.ogg"):
            with open(os.path.join(self.folder, name), "rb") as source, \
                    open(os.path.join(album, name), "wb") as target:
                target.write(source.read())
        single = os.path.join(self.folder, "tagged.mp3")
        uris = ["file://" + single, "file://" + album.replace(" ", "%20")]
        value = self.drop("uris", uris)
        self.assertIsNotNone(value["last"], "no import finished")
        self.assertEqual(value["last"]["phase"], "finished")
        self.assertEqual(value["phases"][0], "started")
        self.assertEqual((value["last"]["added"], value["last"]["failed"]), (3, 0))
        self.assertEqual(sorted(track["title"] for track in value["tracks"]),
                         sorted(self.manifest[name]["title"] for name in ("tagged.mp3", "tagged.flac", "tagged.ogg")))

    def test_anything_else_is_refused_and_nothing_imported(self):
        value = self.drop("text", ["https://example.invalid/song.mp3"])
        self.assertIsNotNone(value["last"], "no refusal heard")
        self.assertEqual(value["phases"], ["refused"])
        self.assertTrue(value["last"]["message"])
        self.assertEqual(value["tracks"], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)

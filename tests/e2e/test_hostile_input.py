"""Inputs that once crashed or hung the real app: crafted files in a real
import, deep or unreadable library.json files, deep bridge messages, hostile
catalogue answers, a search cut inside an emoji, a flood of page calls and a
second script run on an open library. Each must end in a clear error while
the app lives on (or, at start, exits 1 with a dated line)."""
import json
import os
import subprocess
import tempfile
import time
import unittest

from hostile_inputs import deep_arrays, nested_atoms_m4a, nested_chapter_mp3, tagged_mp3
from orvina_app import Home, find_windows, run_script, start_app
from test_catalogue_app import DiscoveryService

START_LIMIT = 30


class CraftedFiles(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.folder = tempfile.mkdtemp(prefix="orvina-crafted-")

    def tearDown(self):
        self.home.remove()
        subprocess.run(["rm", "-rf", self.folder])

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def test_a_real_import_goes_on_past_every_crafted_file(self):
        picks = [
            self.write("Atoms.m4a", nested_atoms_m4a(100_000)),
            self.write("Chapters.mp3", nested_chapter_mp3(20_000)),
            self.write("Many Chapters.mp3", nested_chapter_mp3(200_000)),
            self.write("Contents.mp3", nested_chapter_mp3(200_000, b"CTOC")),
            self.write("After.mp3", tagged_mp3("After The Storm")),
        ]
        result = run_script(self.home, """
            const counts = await window.orvina.Desktop.Import();
            const titles = (await window.orvina.Desktop.Library()).map((track) => track.title);
            return { counts, titles };
        """, picks=picks).value()
        self.assertEqual(result["counts"], {"added": 5, "duplicate": 0, "failed": 0})
        # Crafted files keep their file-name titles; the file after them reads its tag.
        self.assertEqual(result["titles"], ["Atoms", "Chapters", "Many Chapters", "Contents", "After The Storm"])
        self.assertEqual([name for name in os.listdir(self.home.library) if name.startswith(".import-")], [])


class HostileLibraryIndex(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        os.makedirs(self.home.library)
        self.index = os.path.join(self.home.library, "library.json")

    def tearDown(self):
        self.home.remove()

    def assert_start_fails(self, expected):
        process = start_app(self.home)
        try:
            self.assertEqual(process.wait(timeout=START_LIMIT), 1)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        stderr = process.stderr.read()
        process.stdout.close()
        process.stderr.close()
        self.assertRegex(stderr, r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} " + expected)

    def test_index_files_that_crashed_or_hung_the_start(self):
        def write_deep():
            with open(self.index, "w") as index:
                index.write('[{"x":' + deep_arrays(200_000) + ',"id":"a"}]')

        cases = [
            ("a value 200,000 levels deep", write_deep,
             r"read music library: JSON nested deeper than 64 levels\n"),
            ("a FIFO", lambda: os.mkfifo(self.index), r"read .*/library\.json: not a regular file\n"),
            ("a link to /dev/zero", lambda: os.symlink("/dev/zero", self.index),
             r"read .*/library\.json: not a regular file\n"),
        ]
        for name, make, expected in cases:
            with self.subTest(name):
                if os.path.lexists(self.index):
                    os.unlink(self.index)
                make()
                self.assert_start_fails(expected)


class HostilePage(unittest.TestCase):
    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.remove()

    def test_deep_bridge_arguments_reject_and_the_bridge_goes_on(self):
        value = run_script(self.home, """
            const text = '{"method":"Library","args":' + "[".repeat(100000) + "]".repeat(100000) + "}";
            let error = "";
            try { await window.webkit.messageHandlers.orvina.postMessage(text); }
            catch (caught) { error = String(caught && caught.message || caught); }
            return { error, library: await window.orvina.Desktop.Library() };
        """).value()
        self.assertEqual(value["error"], "malformed bridge message: JSON nested deeper than 64 levels")
        self.assertEqual(value["library"], [])

    def test_a_second_script_run_on_an_open_library_fails_clearly(self):
        first = start_app(self.home)
        try:
            self.assertTrue(find_windows("Orvina", pid=first.pid))
            second = run_script(self.home, "return 'ran';")
            self.assertEqual(second.returncode, 1)
            self.assertEqual(second.stdout, "")
            self.assertIn("is already open in another Orvina; the script was not run", second.stderr)
        finally:
            first.terminate()
            first.wait(timeout=30)
            first.stdout.close()
            first.stderr.close()


class HostileCatalogue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = DiscoveryService()
        bodies = os.path.join(cls.service.folder, "bodies")
        with open(os.path.join(bodies, "deep"), "w") as body:
            body.write('{"pad":' + deep_arrays(500_000) + ',"items":[]}')
        with open(os.path.join(bodies, "bad-utf8"), "wb") as body:
            body.write(b'{"items":[{"id":"abcdefghijk","title":"<b>\xff\xfe</b>","artist":"x","cover":""}]}')
        with open(os.path.join(bodies, "wide"), "w") as body:
            body.write('{"items":[],"pad":{' + ",".join('"k%d":1' % i for i in range(95_000)) + "}}")

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()

    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.remove()

    def run_page(self, base, body, timeout=90):
        env = {"ORVINA_DISCOVERY_URL": self.service.base(base),
               "SSL_CERT_FILE": os.path.join(self.service.folder, "ca.pem")}
        return run_script(self.home, body, env=env, timeout=timeout)

    CALL = """
        try { return { value: await window.orvina.Desktop.HomeCatalogue() }; }
        catch (error) { return { error: String(error && error.message || error) }; }
    """

    def test_hostile_answers_reject_with_words_of_our_own(self):
        deep = self.run_page("/body/deep/", self.CALL).value()
        self.assertEqual(deep, {"error": "decode catalogue answer: JSON nested deeper than 64 levels"})
        bad = self.run_page("/body/bad-utf8/", self.CALL).value()
        self.assertRegex(bad.get("error", ""), r"^decode catalogue answer: invalid JSON at byte \d+$")
        wide = self.run_page("/body/wide/", self.CALL).value()
        self.assertEqual(wide, {"value": []})

    def test_a_search_with_an_emoji_at_the_limit_reaches_the_service(self):
        # 99 letters and an emoji: 101 UTF-16 units, 100 characters.
        value = self.run_page("/body/list/", """
            const { searchOnline } = await import("/js/model/catalogue.js");
            const query = "a".repeat(99) + "\\u{1F3B5}" + "b";
            const songs = await searchOnline(query);
            const halved = await window.orvina.Desktop.SearchCatalogue("a".repeat(99) + "\\ud83c");
            return { songs: songs.length, halved: halved.length };
        """).value()
        self.assertGreater(value["songs"], 0)
        self.assertGreater(value["halved"], 0)
        paths = self.service.paths()
        self.assertIn("/body/list/songs?q=" + "a" * 99 + "%F0%9F%8E%B5", paths)
        self.assertIn("/body/list/songs?q=" + "a" * 99 + "%EF%BF%BD", paths)

    def test_a_flood_of_calls_to_a_stalled_service_is_refused_not_fatal(self):
        value = self.run_page("/stall-answer/", """
            const calls = [];
            for (let i = 0; i < 1200; i++)
              calls.push(window.orvina.Desktop.HomeCatalogue().then(() => "resolved", (error) => error.message));
            // The refused calls answer at once; the accepted ones wait for the service.
            await new Promise((resolve) => setTimeout(resolve, 3000));
            const refused = [];
            await Promise.all(calls.map((call) => Promise.race([call, Promise.resolve("pending")])
              .then((outcome) => { if (outcome !== "pending") refused.push(outcome); })));
            return { refused: refused.length, texts: [...new Set(refused)] };
        """).value()
        # 16 running and 256 waiting at most; the app then closes normally
        # with calls still in flight.
        self.assertGreaterEqual(value["refused"], 1200 - 16 - 256)
        self.assertEqual(value["texts"], ["HomeCatalogue: page calls: too many at once"])


if __name__ == "__main__":
    unittest.main()

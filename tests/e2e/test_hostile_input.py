"""Inputs that once crashed or hung the real app: crafted files in a real
import, deep or unreadable library.json files, deep bridge messages, hostile
catalogue answers, a search cut inside an emoji, a flood of page calls and a
second script run on an open library. Each must end in a clear error while
the app lives on; a damaged library.json is set aside and the list rebuilt,
and only an unusable library folder stops the start (status 1, a dated line)."""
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
    """A library.json that cannot be used is set aside and the list rebuilt
    from the stored files and the journal; the page says so once, and the
    songs' titles come back from their tags in the background."""

    def setUp(self):
        self.home = Home()
        self.index = os.path.join(self.home.library, "library.json")
        self.folder = tempfile.mkdtemp(prefix="orvina-index-")

    def tearDown(self):
        self.home.remove()
        subprocess.run(["rm", "-rf", self.folder])

    def broken(self):
        return sorted(name for name in os.listdir(self.home.library) if name.startswith("library.json.broken-"))

    def test_every_damaged_index_is_set_aside_and_the_list_rebuilt_with_its_tags(self):
        picks = []
        for title in ("Harbour Lights", "Second Tide"):
            path = os.path.join(self.folder, title + ".mp3")
            with open(path, "wb") as file:
                file.write(tagged_mp3(title))
            picks.append(path)
        imported = run_script(self.home, """
            await window.orvina.Desktop.Import();
            return (await window.orvina.Desktop.Library()).map((track) => track.title);
        """, picks=picks).value()
        self.assertEqual(imported, ["Harbour Lights", "Second Tide"])
        with open(self.index, "rb") as file:
            whole = file.read()

        def write(data):
            def make():
                with open(self.index, "wb") as file:
                    file.write(data)
            return make

        cases = [
            ("cut short", write(whole[: len(whole) // 2])),
            ("random bytes", write(bytes(range(256)) * 4)),
            ("emptied", write(b"")),
            ("a value 200,000 levels deep", write(b'[{"x":' + deep_arrays(200_000).encode() + b',"id":"a"}]')),
            ("a FIFO", lambda: os.mkfifo(self.index)),
            ("a link to /dev/zero", lambda: os.symlink("/dev/zero", self.index)),
        ]
        for name, damage in cases:
            with self.subTest(name):
                for entry in self.broken():
                    os.unlink(os.path.join(self.home.library, entry))
                os.unlink(self.index)
                damage()
                value = run_script(self.home, """
                    const status = () => document.getElementById("status").textContent;
                    let notice = "";
                    const titles = async () => (await window.orvina.Desktop.Library()).map((t) => t.title).sort();
                    const start = performance.now();
                    while (performance.now() - start < 30000) {
                      notice = notice || status();
                      if (notice && (await titles()).join() === "Harbour Lights,Second Tide") break;
                      await new Promise((resolve) => setTimeout(resolve, 100));
                    }
                    return { notice, titles: await titles() };
                """).value()
                self.assertEqual(value["titles"], ["Harbour Lights", "Second Tide"])
                self.assertRegex(value["notice"], r"^Your library’s list was damaged, so it was set aside as "
                                 r"“library\.json\.broken-\d{8}-\d{6}” and made again from your music files: "
                                 r"2 songs\.")
                self.assertEqual(len(self.broken()), 1)
                if name == "cut short":
                    with open(os.path.join(self.home.library, self.broken()[0]), "rb") as file:
                        self.assertEqual(file.read(), whole[: len(whole) // 2])

    def test_only_an_unusable_library_folder_stops_the_start(self):
        os.makedirs(self.home.config)
        with open(self.home.library, "w") as file:
            file.write("a file where the library folder should be")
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
        self.assertRegex(stderr, r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*Orvina Music")
        self.assertEqual(find_windows("Orvina", timeout=1, pid=process.pid), [])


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

"""The real app under Xvfb: window, bridge, script mode, single instance,
start-up failures, closing, persistence and navigation policy."""
import fcntl
import glob
import json
import os
import subprocess
import tempfile
import time
import unittest

from orvina_app import (Home, WindowManager, close_window, end_processes, find_windows, run_script, start_app,
                        window_geometry, window_pid)
from process_tree import process_table


class Foundation(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.processes = []

    def tearDown(self):
        end_processes(self.processes)
        self.home.remove()

    def launch(self, **kwargs):
        process = start_app(self.home, **kwargs)
        self.processes.append(process)
        return process

    def test_script_mode_reads_the_empty_library(self):
        result = run_script(self.home, "return await window.orvina.Desktop.Library();")
        self.assertEqual(result.value(), [])
        self.assertTrue(os.path.isdir(self.home.library))
        self.assertFalse(os.path.exists(os.path.join(self.home.library, "library.json")))

    def test_a_large_library_reaches_the_page_whole_and_only_once(self):
        # Answers above 64 KiB travel by an address on the page's own origin,
        # which answers once; this list is about 400 KiB.
        tracks = [{"id": f"{n:064x}", "title": f"Song {n} \u00e9\u266b", "artist": "A", "album": "B",
                   "ext": ".mp3", "art": ""} for n in range(3000)]
        os.makedirs(self.home.library)
        with open(os.path.join(self.home.library, "library.json"), "w") as file:
            json.dump(tracks, file)
        body = """
        const seen = [];
        const json = Response.prototype.json;
        Response.prototype.json = function () { seen.push(this.url); return json.call(this); };
        const first = await window.orvina.Desktop.Library();
        const answers = seen.filter((address) => address.includes("/__answer/"));
        const again = await fetch(answers[answers.length - 1]);
        return { count: first.length, last: first[first.length - 1].title, byAddress: answers.length > 0,
                 again: again.status };
        """
        value = run_script(self.home, body).value()
        self.assertEqual(value, {"count": 3000, "last": "Song 2999 \u00e9\u266b", "byAddress": True, "again": 404})

    def test_bridge_rejects_bad_calls_with_clear_texts(self):
        body = """
        const desktop = window.orvina.Desktop;
        const outcome = async (promise) => { try { return { value: await promise }; } catch (e) { return { error: e.message }; } };
        return {
          names: Object.keys(desktop).sort(),
          extra: await outcome(desktop.Library(1)),
          wrongType: await outcome(desktop.Remove(42)),
          missing: await outcome(desktop.Remove()),
          removeAbsent: await outcome(desktop.Remove("0".repeat(64))),
          parallel: (await Promise.all([desktop.Library(), desktop.Library(), desktop.Library()])).length,
        };
        """
        value = run_script(self.home, body).value()
        self.assertEqual(value["names"], sorted(["Library", "Import", "ImportFolders", "CancelImport", "Remove", "SearchCatalogue", "HomeCatalogue",
                                                 "RelatedCatalogue", "DisplayNotch", "DisplayNotchWithArtwork",
                                                 "FocusFloatingPlayer", "SetOnlineMusic", "ReportPlayback",
                                                 "SetSongNotifications", "SongDetails", "RecordListen", "SongFile", "ReportLook",
                                                 "PlayerLoad", "PlayerNext", "PlayerPlay", "PlayerPause", "PlayerStop",
                                                 "PlayerSeek", "PlayerVolume", "PlayerRate", "PlayerSettings", "ReportSong",
                                                 "FloatingPlayerSupport", "ReportDialogOpen",
                                                 "RereadTags", "EditSongs", "ExportPlaylist", "OpenRequests",
                                                 "MusicFolders", "AddMusicFolder", "RemoveMusicFolder",
                                                 "SetRemoveDeletedSongs", "RescanMusicFolders",
                                                 "SearchCatalogueFrom", "ArtistCatalogue", "RelatedArtists", "OnlineTrack",
                                                 "SetAudiusApiKey", "OpenOnAudius"]))
        self.assertIn("Library takes 0 arguments", value["extra"]["error"])
        self.assertIn("argument 1 must be a string", value["wrongType"]["error"])
        self.assertIn("Remove takes 1 argument", value["missing"]["error"])
        self.assertEqual(value["removeAbsent"], {"value": None})
        self.assertEqual(value["parallel"], 3)

    def test_script_errors_exit_1(self):
        result = run_script(self.home, "throw new Error('deliberate');")
        self.assertEqual(result.returncode, 1)
        self.assertIn("deliberate", result.stderr)

    def test_navigation_and_new_windows_are_refused(self):
        body = """
        const opened = window.open("https://example.com/");
        location.assign("http://127.0.0.1:9/elsewhere");
        await new Promise((resolve) => setTimeout(resolve, 700));
        return { href: location.href, opened: opened === null };
        """
        value = run_script(self.home, body).value()
        self.assertEqual(value["href"], "orvina://app/index.html")
        self.assertTrue(value["opened"])

    def test_the_last_palette_colours_the_next_start(self):
        # The listener picks a light palette; the host learns its colours,
        # which the document it serves then carries.
        learned = run_script(self.home, """
            document.querySelector('#palettes button[data-palette="parchment"]').click();
            const end = Date.now() + 20000;
            while (Date.now() < end) {
              const html = await (await fetch("/index.html")).text();
              if (html.includes("--bg:#f4eedf")) return true;
              await new Promise((resolve) => setTimeout(resolve, 50));
            }
            return false;""").value()
        self.assertTrue(learned)
        with open(os.path.join(self.home.path, ".local", "state", "orvina", "look.json")) as file:
            saved = json.load(file)
        self.assertEqual(saved["colours"]["--bg"], "#f4eedf")
        self.assertTrue(saved["light"])
        # The next start serves the document with them on its root element,
        # before any of the page's scripts has run.
        root = run_script(self.home, """
            const html = await (await fetch("/index.html")).text();
            return html.match(/<html[^>]*>/)[0];""").value()
        self.assertIn('style="color-scheme:light;--bg:#f4eedf;--panel:#e6ddca;', root)

    def test_reports_of_state_take_effect_in_the_order_the_page_made_them(self):
        # The page reports its look many times at once; whatever the host's
        # threads do, the last report made is the one that stands.
        kept = run_script(self.home, """
            const look = (bg) => JSON.stringify({ light: false, colours: { "--bg": bg } });
            const results = [];
            for (let round = 0; round < 5; round += 1) {
              const calls = [];
              for (let i = 0; i < 40; i += 1) {
                calls.push(window.orvina.Desktop.ReportLook(look(i % 2 ? "#101010" : "#202020")));
              }
              const last = "#3" + round + "3" + round + "3" + round;
              calls.push(window.orvina.Desktop.ReportLook(look(last)));
              await Promise.all(calls);
              const html = await (await fetch("/index.html")).text();
              results.push(html.includes("--bg:" + last));
            }
            return results;""").value()
        self.assertEqual(kept, [True] * 5)

    def test_window_title_and_size(self):
        process = self.launch()
        windows = find_windows("Orvina", pid=process.pid)
        self.assertTrue(windows, "no Orvina window appeared")
        _, _, width, height = window_geometry(windows[0])
        self.assertEqual((width, height), (1190, 800))

    def test_second_launch_hands_over_and_exits_0(self):
        first = self.launch()
        self.assertTrue(find_windows("Orvina", pid=first.pid))
        second = self.launch()
        self.assertEqual(second.wait(timeout=30), 0)
        time.sleep(0.5)
        self.assertIsNone(first.poll(), "the first instance must keep running")
        self.assertEqual(len(find_windows("Orvina", timeout=2)), 1)

    def test_one_instance_per_library_folder_whatever_names_it(self):
        # A temporary file that a writer holds (as an import's copy would be),
        # which no start-up clean-up may take away while it is held.
        os.makedirs(self.home.library)
        held = open(os.path.join(self.home.library, ".import-in-progress"), "w")
        fcntl.flock(held, fcntl.LOCK_EX)
        try:
            first = self.launch()
            self.assertTrue(find_windows("Orvina", pid=first.pid))
            os.symlink(self.home.config, os.path.join(self.home.path, "linked-config"))
            spellings = {
                "a trailing slash": self.home.config + "/",
                "a double slash": self.home.config.replace("/config", "//config"),
                "a symbolic link": os.path.join(self.home.path, "linked-config"),
            }
            for name, config in spellings.items():
                with self.subTest(name):
                    second = self.launch(env={"XDG_CONFIG_HOME": config})
                    self.assertEqual(second.wait(timeout=30), 0)
            # Another network namespace cannot reach the running one to hand
            # over, but finds the library taken all the same.
            namespaced = subprocess.run(["unshare", "-n", os.environ["ORVINA_BINARY"], "--run-script",
                                         self.script("return 'ran';")],
                                        env=self.home.env(), capture_output=True, text=True, timeout=60)
            if "unshare failed" not in namespaced.stderr:
                self.assertEqual(namespaced.returncode, 1, namespaced.stderr)
                self.assertEqual(namespaced.stdout, "")
                self.assertRegex(namespaced.stderr, r"(?m)^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} the library .* is open "
                                 r"in another Orvina that does not answer")
            self.assertIsNone(first.poll(), "the first instance must keep running")
            self.assertEqual(len(find_windows("Orvina", timeout=2)), 1)
            first.terminate()
            first.wait(timeout=30)
            # A later start cleans up, but not what a writer still holds.
            run_script(self.home, "return 'after';").value()
            self.assertTrue(os.path.exists(held.name))
        finally:
            held.close()

    def test_second_launch_restores_a_minimised_window(self):
        manager = WindowManager()
        try:
            first = self.launch()
            windows = find_windows("Orvina", pid=first.pid)
            self.assertTrue(windows)
            subprocess.run(["xdotool", "windowminimize", "--sync", windows[0]], check=True, timeout=10)
            self.assertEqual(find_windows("Orvina", timeout=1, pid=first.pid), [])
            second = self.launch()
            self.assertEqual(second.wait(timeout=30), 0)
            self.assertEqual(find_windows("Orvina", timeout=10, pid=first.pid), windows[:1])
        finally:
            manager.stop()

    def test_other_library_runs_beside(self):
        first = self.launch()
        self.assertTrue(find_windows("Orvina", pid=first.pid))
        other = Home()
        try:
            result = run_script(other, "return 'separate';")
            self.assertEqual(result.value(), "separate")
        finally:
            other.remove()

    def test_a_malformed_index_is_set_aside_and_the_page_told(self):
        # Broken at its end, after the window may be up and the page asking
        # for the library: the start goes on with the list rebuilt (no songs
        # are stored here), and the page hears of it once.
        tracks = [{"id": f"{n:064x}", "title": f"Song {n}", "artist": "A", "album": "B", "ext": ".mp3", "art": ""}
                  for n in range(20000)]
        os.makedirs(self.home.library)
        with open(os.path.join(self.home.library, "library.json"), "w") as file:
            file.write(json.dumps(tracks)[:-1] + ',{"id":')
        value = run_script(self.home, """
            const library = await window.orvina.Desktop.Library();
            const start = performance.now();
            while (!document.getElementById("status").textContent && performance.now() - start < 20000)
              await new Promise((resolve) => setTimeout(resolve, 50));
            return { library, status: document.getElementById("status").textContent };
        """).value()
        self.assertEqual(value["library"], [])
        self.assertIn("Your library’s list was damaged", value["status"])
        broken = glob.glob(os.path.join(self.home.library, "library.json.broken-*"))
        self.assertEqual(len(broken), 1)
        with open(os.path.join(self.home.library, "library.json")) as file:
            self.assertEqual(file.read(), "[]")

    def script(self, body):
        path = os.path.join(self.home.path, "script.js")
        with open(path, "w") as file:
            file.write(body)
        return path

    def test_closing_the_window_exits_0_after_pagehide(self):
        manager = WindowManager()
        try:
            # The page saves on leaving; the next start must see it.
            run_script(self.home, """
                window.addEventListener("pagehide", () => localStorage.setItem("orvina.test.pagehide", "saved"));
                localStorage.setItem("orvina.test.direct", "kept");
                return true;""").value()
            process = self.launch()
            windows = find_windows("Orvina", pid=process.pid)
            self.assertTrue(windows)
            time.sleep(1.0)
            close_window(windows[0])
            self.assertEqual(process.wait(timeout=30), 0)
        finally:
            manager.stop()
        value = run_script(self.home, """
            return [localStorage.getItem("orvina.test.direct"), localStorage.getItem("orvina.test.pagehide")];""").value()
        self.assertEqual(value, ["kept", "saved"])

    @unittest.skipIf(glob.glob("/dev/dri/renderD*"), "this machine has a GPU render node")
    def test_without_a_gpu_the_app_process_loads_no_gl_driver(self):
        # Without a GPU nothing in the app's own process draws with GL; GDK's
        # GL and the engine's search for a render device would each load
        # Mesa's software driver, and LLVM with it, for nothing.
        process = self.launch()
        self.assertTrue(find_windows("Orvina", pid=process.pid), "no Orvina window appeared")
        # The engine looks for the device as it starts the web process.
        deadline = time.monotonic() + 30
        while not web_processes_of(process.pid) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(web_processes_of(process.pid), "the web process did not start")
        with open(f"/proc/{process.pid}/maps") as maps:
            loaded = {line.split()[-1] for line in maps if "/" in line}
        drivers = sorted(path for path in loaded if "/dri/" in path or "libLLVM" in path or "libGLX_mesa" in path
                         or "libEGL_mesa" in path)
        self.assertEqual(drivers, [])

    def test_the_live_backdrop_pauses_while_the_window_cannot_be_seen(self):
        # The page chooses a live palette and notes each state the backdrop
        # goes through while the window is taken out of sight and brought back.
        script = """
            document.querySelector('#palettes button[data-palette="aurora"]').click();
            const canvas = document.getElementById("theme-backdrop");
            const states = [canvas.dataset.state];
            // The window shows before the page has loaded; the title tells the
            // test that the page runs and may now be taken out of sight.
            document.title = "Orvina backdrop";
            const reach = async (state) => {
              const end = Date.now() + 30000;
              while (canvas.dataset.state !== state && Date.now() < end) await new Promise((r) => setTimeout(r, 50));
              states.push(canvas.dataset.state);
            };
            await reach("paused");
            await reach("animated");
            return states;"""
        cases = [
            ("minimised", ["xdotool", "windowminimize", "{window}"], ["xdotool", "windowactivate", "{window}"]),
            ("on another workspace", ["wmctrl", "-s", "1"], ["wmctrl", "-s", "0"]),
        ]
        manager = WindowManager()
        try:
            for name, hide, show in cases:
                with self.subTest(name):
                    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
                        file.write(script)
                    process = self.launch(arguments=["--run-script", file.name])
                    try:
                        windows = find_windows("Orvina backdrop", pid=process.pid)
                        self.assertTrue(windows)
                        subprocess.run([part.format(window=windows[0]) for part in hide], check=True)
                        time.sleep(2.0)
                        subprocess.run([part.format(window=windows[0]) for part in show], check=True)
                        output, _ = process.communicate(timeout=60)
                    finally:
                        os.unlink(file.name)
                    self.assertEqual(process.returncode, 0)
                    self.assertEqual(json.loads(output.strip().splitlines()[-1]), ["animated", "paused", "animated"])
        finally:
            manager.stop()


def web_processes_of(pid):
    """The web engine's content processes started by `pid`."""
    return [child for child, (parent, _, name) in process_table().items()
            if parent == pid and name.startswith("WebKitWebProces")]


if __name__ == "__main__":
    unittest.main(verbosity=2)


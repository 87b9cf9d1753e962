"""The page's online features in the real app, against a fake discovery
service on loopback HTTPS: the home refresh, a search result's stream
address, the similar-songs continuation and a floating player action."""
import json
import os
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler

from orvina_app import BINARY, SCRIPT_TIMEOUT, SOURCE_DIR, Home, WindowManager, find_windows, run_script

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "tls"))
from tls_server import TlsServer, make_certificates  # noqa: E402

DISCOVERY_PATH = "/tessary/api/discovery/"
PLAYER_WAIT = 20


def track(id, title, artist):
    return {"id": id, "title": title, "artist": artist, "cover": "", "mirrors": []}


HOME = [track("home0000000", "Home Featured", "Host One"), track("home1111111", "Home Card", "Host Two")]
SEARCH = [track("find0000000", "Found Song", "Finder"), track("find1111111", "Found Other", "Finder")]
RELATED = [track("near0000000", "Near One", "Neighbour"), track("near1111111", "Near Two", "Neighbour")]


def tone(seconds=3, rate=8000):
    """A short mono 16-bit WAV, the stream every catalogue song plays here."""
    frames = b"".join(struct.pack("<h", 2000 if (i // 20) % 2 else -2000) for i in range(seconds * rate))
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    return header + b"data" + struct.pack("<I", len(frames)) + frames


TONE = tone()


class DiscoveryHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        self.server.paths.append(self.path)
        if not parsed.path.startswith(DISCOVERY_PATH):
            return self.answer(404, b"", "text/plain")
        name = parsed.path[len(DISCOVERY_PATH):]
        answers = {"home": HOME, "songs": SEARCH, "related": RELATED}
        if name in answers:
            return self.answer(200, json.dumps({"items": answers[name]}).encode(), "application/json")
        if name.startswith("audio/"):
            return self.answer(200, TONE, "audio/wav")
        self.answer(404, b"", "text/plain")

    def answer(self, code, body, content_type):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Discovery(TlsServer):
    handshake_timeout = 10

    def __init__(self, folder):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
        super().__init__(DiscoveryHandler, context)
        self.paths = []


class PageOnline(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvina-discovery-")
        make_certificates(cls.folder)
        cls.server = Discovery(cls.folder)
        cls.thread = threading.Thread(target=cls.server.serve_forever, daemon=True)
        cls.thread.start()
        cls.base = "https://127.0.0.1:%d%s" % (cls.server.server_address[1], DISCOVERY_PATH)

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.home = Home()
        self.server.paths.clear()

    def tearDown(self):
        self.home.remove()

    def environment(self):
        return {"ORVINA_DISCOVERY_URL": self.base, "SSL_CERT_FILE": os.path.join(self.folder, "ca.pem")}

    def run_page(self, body):
        return run_script(self.home, body, env=self.environment()).value()

    def test_home_refresh_draws_the_services_songs(self):
        value = self.run_page("""
        const until = async (check) => { for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 50)); };
        await until(() => document.getElementById("featured-title").textContent === "Home Featured");
        return {
          featured: document.getElementById("featured-title").textContent,
          cards: [...document.querySelectorAll("#home-tracks .music-card")].map((card) => card.dataset.track),
          status: document.getElementById("home-status").textContent,
          saved: JSON.parse(localStorage.getItem("orvina.desktop.home.v1")).map((song) => song.stream),
        };
        """)
        self.assertEqual(value["featured"], "Home Featured")
        self.assertEqual(value["cards"], ["home1111111"])
        self.assertEqual(value["status"], "")
        self.assertEqual(value["saved"], [self.base + "audio/home0000000", self.base + "audio/home1111111"])
        self.assertIn(DISCOVERY_PATH + "home", self.server.paths)

    def test_search_result_streams_from_the_services_audio_path(self):
        value = self.run_page("""
        const until = async (check) => { for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 50)); };
        const audio = (await import("/js/model/playback.js")).audio();
        const search = document.getElementById("search");
        search.value = "found";
        search.dispatchEvent(new Event("input", { bubbles: true }));
        await until(() => document.querySelectorAll("#catalogue-tracks .track-row").length === 2);
        document.querySelector('#catalogue-tracks [data-track="find1111111"] .pick').click();
        await until(() => audio.currentTime > 0.3 || audio.error);
        return {
          rows: [...document.querySelectorAll("#catalogue-tracks .track-row")].map((row) => row.dataset.track),
          source: audio.src,
          title: document.getElementById("track-title").textContent,
          played: audio.currentTime, error: audio.error && audio.error.code,
          status: document.getElementById("playback-status").textContent,
        };
        """)
        self.assertEqual(value["rows"], ["find0000000", "find1111111"])
        self.assertEqual(value["source"], self.base + "audio/find1111111")
        self.assertEqual(value["title"], "Found Other")
        self.assertIsNone(value["error"])
        self.assertGreater(value["played"], 0.3)
        self.assertEqual(value["status"], "Streaming")
        self.assertIn(DISCOVERY_PATH + "songs?q=found", self.server.paths)
        self.assertIn(DISCOVERY_PATH + "audio/find1111111", self.server.paths)

    def test_continuation_appends_related_songs_at_the_end_of_the_queue(self):
        value = self.run_page("""
        const until = async (check) => { for (let i = 0; i < 200 && !check(); i++) await new Promise((r) => setTimeout(r, 50)); };
        const { state } = await import("/js/model/state.js");
        await until(() => document.querySelector('.music-card[data-track="home1111111"]'));
        document.querySelector('.music-card[data-track="home1111111"]').click();
        document.getElementById("next").click();
        await until(() => state.queue.length > 2);
        return { queue: state.queue, seeds: state.continuationSeeds, selected: state.selected && state.selected.id };
        """)
        self.assertEqual(value["queue"][:2], ["home0000000", "home1111111"])
        self.assertEqual(sorted(value["queue"][2:]), ["near0000000", "near1111111"])
        self.assertEqual(value["selected"], value["queue"][2])
        self.assertEqual(value["seeds"], ["home1111111", "home0000000"])
        self.assertTrue(any(path.startswith(DISCOVERY_PATH + "related?q=home") for path in self.server.paths))

    def test_floating_player_action_reaches_the_deck_as_a_click(self):
        # The page keeps its focus in the search box, so a Space that lands in
        # the main window types a blank there instead of pressing play.
        script = """
        const until = async (check, rounds = 600) => { for (let i = 0; i < rounds && !check(); i++) await new Promise((r) => setTimeout(r, 50)); };
        await until(() => document.querySelector('.music-card[data-track="home1111111"]'));
        const actions = [];
        let clicks = 0;
        window.orvina.on("orvina:notch", (action) => actions.push(action));
        document.getElementById("play").addEventListener("click", () => { clicks += 1; });
        document.querySelector('.music-card[data-track="home1111111"]').click();
        document.getElementById("search").focus();
        await window.orvina.Desktop.FocusFloatingPlayer();
        const before = clicks;
        await until(() => actions.includes("play"));
        await new Promise((r) => setTimeout(r, 200));
        return { actions, playerClicks: clicks - before };
        """
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(script)
            path = file.name
        manager = WindowManager()
        process = subprocess.Popen([BINARY, "--run-script", path], env=self.home.env(self.environment()),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            windows = find_windows("Orvina floating player", timeout=PLAYER_WAIT, pid=process.pid)
            self.assertTrue(windows, "the floating player never appeared")
            # Space presses the floating player's play button while it has the keyboard focus.
            deadline = time.monotonic() + PLAYER_WAIT
            while process.poll() is None and time.monotonic() < deadline:
                subprocess.run(["xdotool", "key", "space"], capture_output=True)
                time.sleep(0.5)
            out, err = process.communicate(timeout=SCRIPT_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
            manager.stop()
            os.unlink(path)
        self.assertEqual(process.returncode, 0, err)
        value = json.loads([line for line in out.splitlines() if line.strip()][-1])
        self.assertIn("play", value["actions"])
        self.assertGreaterEqual(value["playerClicks"], 1)

if __name__ == "__main__":
    unittest.main()

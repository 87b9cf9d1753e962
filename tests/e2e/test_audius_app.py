"""Audius as the catalogue in the real app, against a fake Audius API over
HTTPS on loopback (its own throw-away certificate authority) whose streams
redirect to a second loopback server that serves MP3 with byte ranges; the
online music setting in Settings and its environment override; an offline
start with an online song restored. Then the real network's shape
(audius_network.py): covers and streams on several storage-node hosts, one
of them down, a second redirect hop, gated songs with and without a preview,
a deleted one, a busy API; home, search, play, an artist's page and the
continuation against it."""
import hashlib
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from http.server import BaseHTTPRequestHandler

import audius_network as network
from orvina_app import BINARY, SCRIPT_TIMEOUT, SOURCE_DIR, Home, ScriptResult, run_script

# The stand-in network needs private namespaces, entered before any thread starts.
NETWORK_REFUSED = network.enter_private_network()

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "tls"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "fixtures"))
from tls_server import TlsServer, make_certificates  # noqa: E402
from http.server import BaseHTTPRequestHandler as _Base  # noqa: E402
from make_audio_fixtures import png_bytes  # noqa: E402

DISCOVERY_PATH = "/tessary/api/discovery/"
# Waits inside the page, in rounds of 50 ms.
UNTIL = """const until = async (check, rounds = 300) => {
  for (let i = 0; i < rounds && !check(); i++) await new Promise((r) => setTimeout(r, 50));
  return check();
};
"""
OFFLINE_TEXT = "You’re offline. Online music will play again once you’re connected."


def cover(id):
    return "https://cn1.audius.co/content/%s/480x480.jpg" % id


def cached_cover_name(address):
    """The artwork cache's file name: Audius pictures by content id and size."""
    path = urllib.parse.urlsplit(address).path.split("/")
    if len(path) == 4 and path[1] == "content" and 20 <= len(path[2]) <= 100 and path[2].isalnum():
        return hashlib.sha256(("%s/%s" % (path[2], path[3])).encode()).hexdigest() + ".cover"
    return hashlib.sha256(address.encode()).hexdigest() + ".cover"


def audius_track(id, title, artist):
    return {"id": id, "title": title, "duration": 4, "genre": "Test", "play_count": 7,
            "user": {"name": artist, "handle": artist.lower().replace(" ", "_"), "is_verified": False},
            "artwork": {"150x150": cover(id).replace("480", "150"), "480x480": cover(id),
                        "1000x1000": cover(id).replace("480", "1000")}}


HOME = [audius_track("Home1", "Home One", "Host Artist"), audius_track("Home2", "Home Two", "Host Artist"),
        audius_track("Home3", "Home Three", "Other Host")]
FOUND = [audius_track("Found1", "Found One", "Seed Artist")]
SEED_MORE = [audius_track("Found1", "Found One", "Seed Artist"), audius_track("More1", "More One", "Seed Artist"),
             audius_track("More2", "More Two", "Seed Artist feat. Guest"),
             audius_track("Else1", "Elsewhere", "Someone Else")]
REFUSED = [audius_track("Refused1", "Refused One", "Far Away"), audius_track("Found2", "Found Two", "Near By")]
DISCOVERY_HOME = [{"id": "disc0000000", "title": "Discovered", "artist": "Own Service", "cover": "", "mirrors": []},
                  {"id": "disc1111111", "title": "Discovered Too", "artist": "Own Service", "cover": "",
                   "mirrors": []}]


def make_mp3(folder):
    path = os.path.join(folder, "tone.mp3")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                    "-ac", "1", "-b:a", "64k", path], check=True, stdin=subprocess.DEVNULL)
    with open(path, "rb") as file:
        return file.read()


class Recorder(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        self.server.log.append({"path": self.path, "range": self.headers.get("Range")})
        self.route(urllib.parse.urlsplit(self.path))

    def answer(self, code, body, content_type, extra=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def json(self, value):
        self.answer(200, json.dumps(value).encode(), "application/json")


class AudiusHandler(Recorder):
    def route(self, url):
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/v1/tracks/trending":
            return self.json({"data": HOME})
        if url.path == "/v1/tracks/search":
            text = query.get("query", [""])[0]
            answers = {"found": FOUND, "Seed Artist": SEED_MORE, "refused": REFUSED}
            return self.json({"data": answers.get(text, [])})
        parts = url.path.split("/")
        if len(parts) == 5 and parts[1:3] == ["v1", "tracks"] and parts[4] == "stream":
            # Plain http is the one kind of stream address the page's policy refuses.
            scheme = "http" if parts[3].startswith("Refused") else "https"
            self.send_response(302)
            self.send_header("Location", "%s://127.0.0.1:%d/audio/%s.mp3" % (scheme, self.server.stream_port, parts[3]))
            self.send_header("Content-Length", "0")
            return self.end_headers()
        self.answer(404, b"", "text/plain")


class StreamHandler(Recorder):
    def route(self, url):
        body = self.server.mp3
        if not url.path.startswith("/audio/"):
            return self.answer(404, b"", "text/plain")
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes="):
            first, _, last = wanted[6:].partition("-")
            start = int(first) if first else max(0, len(body) - int(last))
            end = min(int(last), len(body) - 1) if first and last else len(body) - 1
            return self.answer(206, body[start:end + 1], "audio/mpeg",
                               [("Content-Range", "bytes %d-%d/%d" % (start, end, len(body))),
                                ("Accept-Ranges", "bytes")])
        self.answer(200, body, "audio/mpeg", [("Accept-Ranges", "bytes")])


class DiscoveryHandler(Recorder):
    def route(self, url):
        if url.path == DISCOVERY_PATH + "home":
            return self.json({"items": DISCOVERY_HOME})
        if url.path.startswith(DISCOVERY_PATH + "audio/"):
            return self.answer(200, self.server.mp3, "audio/mpeg")
        self.answer(404, b"", "text/plain")


def serve(handler, context, **fields):
    server = TlsServer(handler, context)
    server.handshake_timeout = 10
    server.log = []
    for name, value in fields.items():
        setattr(server, name, value)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class AudiusApp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvina-audius-")
        make_certificates(cls.folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cls.folder, "server.pem"), os.path.join(cls.folder, "server.key"))
        mp3 = make_mp3(cls.folder)
        cls.streams = serve(StreamHandler, context, mp3=mp3)
        cls.audius = serve(AudiusHandler, context, stream_port=cls.streams.server_address[1])
        cls.discovery = serve(DiscoveryHandler, context, mp3=mp3)
        cls.audius_url = "https://127.0.0.1:%d" % cls.audius.server_address[1]
        cls.discovery_url = "https://127.0.0.1:%d%s" % (cls.discovery.server_address[1], DISCOVERY_PATH)
        cls.ca = os.path.join(cls.folder, "ca.pem")

    @classmethod
    def tearDownClass(cls):
        for server in (cls.audius, cls.streams, cls.discovery):
            server.shutdown()
            server.server_close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.home = Home()
        for server in (self.audius, self.streams, self.discovery):
            server.log.clear()

    def tearDown(self):
        self.home.remove()

    def audius_env(self):
        return {"ORVINA_AUDIUS_API_URL": self.audius_url, "SSL_CERT_FILE": self.ca}

    def run_page(self, body, env=None):
        return run_script(self.home, UNTIL + body, env=env if env is not None else self.audius_env()).value()

    def paths(self, server):
        return [entry["path"] for entry in server.log]

    def seed_covers(self, tracks):
        """Puts the covers into the artwork cache, as an earlier fetch from
        their hosts would have: the page must show them from there."""
        folder = os.path.join(self.home.library, "Artwork")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        for track in tracks:
            address = track["artwork"]["480x480"]
            name = cached_cover_name(address)
            with open(os.path.join(folder, name), "wb") as file:
                file.write(png_bytes(6, 6))

    def test_home_shows_the_trending_songs_with_their_covers(self):
        self.seed_covers(HOME)
        value = self.run_page("""
        await until(() => document.getElementById("featured-title").textContent === "Home One");
        const images = () => [...document.querySelectorAll("#featured .featured-cover img, #home-tracks .cover img")];
        await until(() => images().length === 3 && images().every((image) => image.complete && image.naturalWidth > 0));
        return {
          cards: [...document.querySelectorAll("#home-tracks .music-card")].map((card) => card.dataset.track),
          images: images().map((image) => ({ src: image.getAttribute("src"), width: image.naturalWidth })),
          status: document.getElementById("home-status").textContent,
        };
        """)
        self.assertEqual(value["cards"], ["audius:Home2", "audius:Home3"])
        self.assertEqual(value["status"], "")
        self.assertEqual(value["images"][0], {"src": "/online/cover/" + urllib.parse.quote(cover("Home1"), safe=""),
                                              "width": 6})
        self.assertTrue(all(image["width"] == 6 for image in value["images"]), value["images"])
        self.assertIn("/v1/tracks/trending?time=week&app_name=Orvina", self.paths(self.audius))

    def test_search_finds_a_song_and_streams_it_through_the_redirect(self):
        value = self.run_page("""
        const audio = document.getElementById("audio");
        const search = document.getElementById("search");
        search.value = "found";
        search.dispatchEvent(new Event("input", { bubbles: true }));
        await until(() => document.querySelector('#catalogue-tracks [data-track="audius:Found1"] .pick'));
        document.querySelector('#catalogue-tracks [data-track="audius:Found1"] .pick').click();
        await until(() => audio.currentTime > 0.5 || audio.error, 400);
        const played = audio.currentTime;
        const deck = document.getElementById("playback-status").textContent;
        audio.currentTime = 4;
        await until(() => audio.currentTime > 4.2 || audio.error, 400);
        return {
          source: audio.src, played, deck, afterSeek: audio.currentTime, error: audio.error && audio.error.code,
          title: document.getElementById("track-title").textContent,
        };
        """)
        self.assertIsNone(value["error"])
        self.assertGreater(value["played"], 0.5)
        self.assertEqual(value["source"], self.audius_url + "/v1/tracks/Found1/stream?app_name=Orvina")
        self.assertEqual((value["title"], value["deck"]), ("Found One", "Streaming"))
        self.assertIn("/v1/tracks/search?query=found&limit=25&app_name=Orvina", self.paths(self.audius))
        self.assertGreater(value["afterSeek"], 4.2, "the redirected stream seeks")
        self.assertIn("/audio/Found1.mp3", self.paths(self.streams))

    def test_the_continuation_plays_more_of_the_seed_artists_songs(self):
        value = self.run_page("""
        const { state } = await import("/js/model/state.js");
        const audio = document.getElementById("audio");
        const search = document.getElementById("search");
        search.value = "found";
        search.dispatchEvent(new Event("input", { bubbles: true }));
        await until(() => document.querySelector('#catalogue-tracks [data-track="audius:Found1"] .pick'));
        document.querySelector('#catalogue-tracks [data-track="audius:Found1"] .pick').click();
        await until(() => audio.currentTime > 0.2, 400);
        document.getElementById("next").click();
        await until(() => state.queue.length > 1 && state.selected.id !== "audius:Found1" && audio.currentTime > 0.2, 400);
        return { queue: state.queue, selected: state.selected.id, played: audio.currentTime,
                 deck: document.getElementById("playback-status").textContent };
        """)
        self.assertEqual(value["queue"][0], "audius:Found1")
        self.assertEqual(sorted(value["queue"][1:]), ["audius:More1", "audius:More2"])
        self.assertEqual(value["selected"], value["queue"][1])
        self.assertGreater(value["played"], 0.2)
        self.assertEqual(value["deck"], "Streaming")
        self.assertIn("/v1/tracks/search?query=Seed+Artist&limit=25&app_name=Orvina", self.paths(self.audius))

    def test_a_redirect_the_media_policy_refuses_is_logged_and_skipped_once(self):
        value = self.run_page("""
        const { state } = await import("/js/model/state.js");
        const warnings = [];
        const warn = console.warn;
        console.warn = (...parts) => { warnings.push(parts.join(" ")); warn(...parts); };
        const audio = document.getElementById("audio");
        const search = document.getElementById("search");
        search.value = "refused";
        search.dispatchEvent(new Event("input", { bubbles: true }));
        await until(() => document.querySelector('#catalogue-tracks [data-track="audius:Refused1"] .pick'));
        document.querySelector('#catalogue-tracks [data-track="audius:Refused1"] .pick').click();
        await until(() => state.playbackFailed);
        const notice = document.getElementById("status").textContent;
        await until(() => state.selected.id === "audius:Found2" && audio.currentTime > 0.2, 400);
        await new Promise((r) => setTimeout(r, 1000));
        return { warnings, notice, selected: state.selected.id, played: audio.currentTime,
                 status: document.getElementById("status").textContent };
        """)
        self.assertEqual(value["notice"], "This stream couldn’t load. Playing the next song…")
        self.assertEqual(value["selected"], "audius:Found2")
        self.assertGreater(value["played"], 0.2)
        self.assertEqual(value["status"], "")
        self.assertTrue(any("audius:Refused1" in line and "media policy refuses" in line for line in value["warnings"]),
                        value["warnings"])
        self.assertEqual(self.paths(self.audius).count("/v1/tracks/Refused1/stream?app_name=Orvina"), 1,
                         "the refused stream is not tried again")
        self.assertNotIn("/audio/Refused1.mp3", self.paths(self.streams))

    def test_an_offline_start_shows_no_error_and_play_fails_once_with_the_play_icon(self):
        if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
            self.skipTest("no network namespaces here")
        self.run_page("""
        const audio = document.getElementById("audio");
        const search = document.getElementById("search");
        search.value = "found";
        search.dispatchEvent(new Event("input", { bubbles: true }));
        await until(() => document.querySelector('#catalogue-tracks [data-track="audius:Found1"] .pick'));
        document.querySelector('#catalogue-tracks [data-track="audius:Found1"] .pick').click();
        await until(() => audio.currentTime > 1, 400);
        document.getElementById("play").click();
        await until(() => audio.paused);
        return true;
        """)
        script = UNTIL + """
        const { state } = await import("/js/model/state.js");
        const audio = document.getElementById("audio");
        const status = document.getElementById("status");
        const deck = document.getElementById("playback-status");
        const atStart = { online: navigator.onLine, status: status.textContent, deck: deck.textContent,
                          urgent: deck.dataset.urgent, title: document.getElementById("track-title").textContent,
                          loaded: audio.getAttribute("src"), time: document.getElementById("current-time").textContent };
        const said = [];
        new MutationObserver(() => said.push(status.textContent)).observe(status, { childList: true, characterData: true, subtree: true });
        document.getElementById("play").click();
        await until(() => deck.textContent === "Playback unavailable. Press Play to retry.", 400);
        await new Promise((r) => setTimeout(r, 3500));
        const play = document.getElementById("play");
        return { atStart, said: said.filter((text) => text !== ""), deck: deck.textContent, urgent: deck.dataset.urgent,
                 label: play.getAttribute("aria-label"), tooltip: play.title, paused: audio.paused,
                 session: navigator.mediaSession ? navigator.mediaSession.playbackState : "none",
                 selected: state.selected && state.selected.id };
        """
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(script)
            path = file.name
        try:
            command = ["unshare", "-n", "sh", "-c", 'ip link set lo up; exec "$0" "$@"', BINARY, "--run-script", path]
            completed = subprocess.run(command, env=self.home.env(self.audius_env()), capture_output=True, text=True,
                                       timeout=SCRIPT_TIMEOUT)
        finally:
            os.unlink(path)
        value = ScriptResult(completed).value()
        self.assertEqual(value["atStart"], {"online": False, "status": "", "deck": "Paused", "urgent": "false",
                                            "title": "Found One", "loaded": None, "time": value["atStart"]["time"]})
        self.assertNotEqual(value["atStart"]["time"], "0:00", "the saved position shows before Play")
        self.assertEqual(value["said"], [OFFLINE_TEXT])
        self.assertEqual((value["deck"], value["urgent"]), ("Playback unavailable. Press Play to retry.", "true"))
        self.assertEqual((value["label"], value["tooltip"], value["paused"]), ("Play", "Play", True))
        self.assertIn(value["session"], ("paused", "none"))
        self.assertEqual(value["selected"], "audius:Found1")

    def test_the_provider_switch_in_settings_and_the_environment_override(self):
        plain = {"SSL_CERT_FILE": self.ca}
        chosen = self.run_page("""
        document.getElementById("appearance").click();
        document.getElementById("online-discovery").click();
        document.getElementById("discovery-address").value = "%s";
        document.getElementById("apply-online-music").click();
        const note = document.getElementById("online-music-note");
        await until(() => note.textContent.startsWith("Switching"));
        return note.textContent;
        """ % self.discovery_url, env=plain)
        self.assertEqual(chosen, "Switching to your discovery service…")
        with open(os.path.join(self.home.library, "online-music.json")) as file:
            self.assertEqual(json.load(file), {"provider": "discovery", "discovery": self.discovery_url})

        value = self.run_page("""
        const services = JSON.parse(document.querySelector('meta[name="orvina-services"]').content);
        await until(() => document.getElementById("featured-title").textContent === "Discovered");
        const audio = document.getElementById("audio");
        document.getElementById("featured-play").click();
        await until(() => audio.currentTime > 0.2 || audio.error, 400);
        const played = audio.currentTime;
        document.getElementById("appearance").click();
        const radios = [document.getElementById("online-audius").checked, document.getElementById("online-discovery").checked];
        document.getElementById("online-audius").click();
        const note = document.getElementById("online-music-note");
        await until(() => note.textContent.startsWith("Switching"));
        return { provider: services.provider, source: services.source, radios, played, note: note.textContent,
                 policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]').content };
        """, env=plain)
        self.assertEqual((value["provider"], value["source"]), ("discovery", "settings"))
        self.assertEqual(value["radios"], [False, True])
        self.assertGreater(value["played"], 0.2)
        self.assertIn("media-src 'self' http://127.0.0.1:", value["policy"])
        self.assertIn(" https://127.0.0.1:%d " % self.discovery.server_address[1], value["policy"])
        self.assertEqual(value["note"], "Switching to Audius…")
        self.assertIn(DISCOVERY_PATH + "audio/disc0000000", self.paths(self.discovery))
        with open(os.path.join(self.home.library, "online-music.json")) as file:
            self.assertEqual(json.load(file), {"provider": "audius", "discovery": self.discovery_url})

        # The saved choice is the discovery service again, but the environment names Audius for this run.
        with open(os.path.join(self.home.library, "online-music.json"), "w") as file:
            json.dump({"provider": "discovery", "discovery": self.discovery_url}, file)
        self.discovery.log.clear()
        value = self.run_page("""
        const services = JSON.parse(document.querySelector('meta[name="orvina-services"]').content);
        await until(() => document.getElementById("featured-title").textContent === "Home One");
        document.getElementById("appearance").click();
        return { provider: services.provider, source: services.source,
                 radios: [document.getElementById("online-audius").checked, document.getElementById("online-discovery").checked],
                 note: document.getElementById("online-music-note").textContent,
                 featured: document.getElementById("featured-title").textContent };
        """)
        self.assertEqual((value["provider"], value["source"]), ("audius", "environment"))
        self.assertEqual(value["radios"], [False, True], "the saved choice is shown")
        self.assertEqual(value["note"], "For this run, ORVINA_AUDIUS_API_URL chooses the service.")
        self.assertEqual(value["featured"], "Home One")
        self.assertEqual(self.paths(self.discovery), [])



def jpeg(folder, colour):
    path = os.path.join(folder, colour.strip("#") + ".jpg")
    subprocess.run(["convert", "-size", "96x96", "xc:" + colour, path], check=True)
    with open(path, "rb") as file:
        return file.read()


@unittest.skipIf(NETWORK_REFUSED, NETWORK_REFUSED)
class AudiusNetworkApp(unittest.TestCase):
    """The real app against the stand-in network, every name on loopback."""

    @classmethod
    def setUpClass(cls):
        cls.folder = network.temporary_folder()
        make_certificates(cls.folder, network.certificate_names())
        network.bind_names_and_authority(cls.folder, os.path.join(cls.folder, "ca.pem"))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cls.folder, "server.pem"), os.path.join(cls.folder, "server.key"))
        cls.network = network.Network(cls.folder, jpeg(cls.folder, "#c85a3a"))
        cls.server = TlsServer(network.handler_class(_Base), context, ("127.0.0.1", 443))
        cls.server.handshake_timeout = 10
        cls.server.network = cls.network
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        for target in ("/etc/hosts", "/etc/ssl/certs/ca-certificates.crt"):
            subprocess.run(["umount", target], capture_output=True)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.home = Home()
        with self.network.lock:
            self.network.log.clear()
        self.network.busy = False

    def tearDown(self):
        self.home.remove()

    def run_page(self, body):
        env = {"ORVINA_AUDIUS_API_URL": "https://" + network.API, "SSL_CERT_FILE": os.path.join(self.folder, "ca.pem")}
        return run_script(self.home, UNTIL + body, env=env).value()

    def test_home_offers_what_can_play_with_covers_from_several_hosts(self):
        value = self.run_page("""
        await until(() => document.getElementById("featured-title").textContent === "Night Drive");
        const images = () => [...document.querySelectorAll("#featured .featured-cover img, #home-tracks .cover img")];
        await until(() => images().length === 4 && images().every((image) => image.complete && image.naturalWidth > 0), 400);
        const card = document.querySelector('#home-tracks [data-track="audius:Paid1"]');
        return {
          cards: [...document.querySelectorAll("#home-tracks .music-card")].map((card) => card.dataset.track),
          widths: images().map((image) => image.naturalWidth),
          mark: card && card.querySelector(".preview-mark")?.textContent,
          label: card && card.getAttribute("aria-label"),
        };
        """)
        self.assertEqual(value["cards"], ["audius:Hop1", "audius:Paid1", "audius:Rhyme1"],
                         "gated without a preview and deleted songs are not offered")
        self.assertEqual(value["widths"], [96, 96, 96, 96])
        self.assertEqual((value["mark"], value["label"]), ("Preview", "Play a preview of Supporters Only by Kai Mara"))
        covers = [entry for entry in self.network.log if entry["path"].startswith("/content/")]
        self.assertEqual(sorted({entry["host"] for entry in covers}), sorted([network.UP, network.STORE_ALL, network.HOP]))
        self.assertIn(network.cover_id(2), " ".join(self.network.paths(network.STORE_ALL)),
                      "the cover whose host is down came from its mirror")
        self.assertTrue(all(entry["agent"].startswith("Orvina/") for entry in self.network.log), self.network.log)
        # One cache file per picture, whatever host it came from.
        self.assertEqual(len([n for n in os.listdir(os.path.join(self.home.library, "Artwork")) if n.endswith(".cover")]), 4)

    def test_streams_fall_back_to_a_mirror_follow_a_second_hop_and_a_preview_says_so(self):
        value = self.run_page("""
        const { state } = await import("/js/model/state.js");
        const audio = document.getElementById("audio");
        const deck = document.getElementById("playback-status");
        await until(() => document.getElementById("featured-title").textContent === "Night Drive");
        document.getElementById("featured-play").click();
        await until(() => audio.currentTime > 0.5 || state.playbackFailed, 400);
        const night = { time: audio.currentTime, source: audio.currentSrc, deck: deck.textContent,
                        end: document.getElementById("end-time").textContent };
        document.querySelector('#home-tracks [data-track="audius:Hop1"]').click();
        await until(() => state.selected.id === "audius:Hop1" && audio.currentTime > 0.5, 400);
        const hop = { time: audio.currentTime, source: audio.currentSrc };
        document.querySelector('#home-tracks [data-track="audius:Paid1"]').click();
        await until(() => state.selected.id === "audius:Paid1" && audio.currentTime > 0.3, 400);
        return { night, hop, preview: { time: audio.currentTime, deck: deck.textContent, source: audio.currentSrc },
                 status: document.getElementById("status").textContent };
        """)
        self.assertGreater(value["night"]["time"], 0.5, value)
        self.assertTrue(value["night"]["source"].startswith("https://%s/tracks/cidstream/cidNight1?" % network.HOP), value)
        self.assertEqual((value["night"]["deck"], value["night"]["end"]), ("Streaming", "0:06"))
        self.assertGreater(value["hop"]["time"], 0.5)
        hop_paths = self.network.paths(network.HOP)
        self.assertTrue(any("hop-cidHop1" in path and "allow_unhealthy=true" in path for path in hop_paths), hop_paths)
        self.assertTrue(any("hop-cidHop1" in path for path in self.network.paths(network.UP)))
        self.assertEqual(value["preview"]["deck"], "Streaming a 30-second preview")
        self.assertTrue(value["preview"]["source"].startswith("https://%s/tracks/cidstream/prevPaid1?" % network.PREVIEWS))
        self.assertNotIn("/v1/tracks/Paid1/stream?app_name=Orvina", self.network.paths(network.API))

    def test_search_more_results_an_artists_page_and_the_continuation(self):
        value = self.run_page("""
        const { state } = await import("/js/model/state.js");
        const audio = document.getElementById("audio");
        const search = document.getElementById("search");
        search.value = "night found";
        search.dispatchEvent(new Event("input", { bubbles: true }));
        const rows = () => document.querySelectorAll("#catalogue-tracks .track-row").length;
        await until(() => rows() === 25 && document.getElementById("more-results"));
        document.getElementById("more-results").click();
        await until(() => rows() === 40);
        const found = { rows: rows(), more: Boolean(document.getElementById("more-results")) };

        search.value = "";
        search.dispatchEvent(new Event("input", { bubbles: true }));
        await until(() => document.getElementById("featured-title").textContent === "Night Drive");
        document.getElementById("featured-play").click();
        await until(() => audio.currentTime > 0.2, 400);
        document.querySelector("#track-artist .artist-link").click();
        const page = document.getElementById("artist-page");
        await until(() => document.querySelectorAll("#artist-page-tracks .track-row").length === 5);
        const artist = { open: page.open, title: document.getElementById("artist-page-title").textContent,
                         handle: document.getElementById("artist-page-handle").textContent };
        document.querySelector('#artist-page-tracks [data-track="audius:Lunar4"] .pick').click();
        await until(() => state.selected.id === "audius:Lunar4" && audio.currentTime > 0.2, 400);
        artist.closed = !page.open;
        document.getElementById("next").click();
        await until(() => state.queue.length > 5 && state.selected.id !== "audius:Lunar4" && audio.currentTime > 0.2, 400);
        return { found, artist, queue: state.queue, selected: state.selected.id };
        """)
        self.assertEqual(value["found"], {"rows": 40, "more": False})
        api = self.network.paths(network.API)
        self.assertIn("/v1/tracks/search?query=night+found&limit=25&app_name=Orvina", api)
        self.assertIn("/v1/tracks/search?query=night+found&limit=25&offset=25&app_name=Orvina", api)
        self.assertEqual(value["artist"], {"open": True, "title": "Lunar Tides", "handle": "@lunartides on Audius",
                                           "closed": True})
        self.assertIn("/v1/users/nlGNe/tracks?sort_method=plays&limit=50&app_name=Orvina", api)
        queued = value["queue"]
        self.assertEqual(queued[:5], ["audius:Night1", "audius:Lunar1", "audius:Lunar2", "audius:Lunar3", "audius:Lunar4"])
        added = queued[5:]
        self.assertTrue(set(added) <= {"audius:Rhyme1", "audius:Rhyme2"}, queued)
        self.assertEqual(len(added), 2, "only the related artist's songs are new; nothing queued or played comes back")
        self.assertIn(value["selected"], added)
        self.assertIn("/v1/users/nlGNe/related?limit=10&app_name=Orvina", api)

    def test_open_on_audius_hands_only_song_pages_to_the_desktops_browser(self):
        # A browser of the listener's own: a desktop entry that writes down what it was given.
        opened = os.path.join(self.home.path, "opened.txt")
        applications = os.path.join(self.home.path, "data", "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "recording-browser.desktop"), "w") as file:
            file.write("[Desktop Entry]\nType=Application\nName=Recording browser\nMimeType=x-scheme-handler/https;\n"
                       "Exec=/bin/sh -c 'echo \"$1\" >> %s' sh %%u\n" % opened)
        os.makedirs(self.home.config, exist_ok=True)
        with open(os.path.join(self.home.config, "mimeapps.list"), "w") as file:
            file.write("[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\n")
        value = self.run_page("""
        const { state } = await import("/js/model/state.js");
        await until(() => state.homeSongs.length > 0);
        const page = state.homeSongs[0].permalink;
        const outcome = async (call) => { try { await call(); return "ok"; } catch (error) { return String(error.message || error); } };
        const desktop = window.orvina.Desktop;
        return { page, opened: await outcome(() => desktop.OpenOnAudius(page)),
                 refused: await outcome(() => desktop.OpenOnAudius("https://evil.example/lunartides/night-drive")),
                 file: await outcome(() => desktop.OpenOnAudius("file:///etc/passwd")) };
        """)
        self.assertEqual(value["page"], "https://audius.co/lunartides/night-drive")
        self.assertEqual(value["opened"], "ok")
        self.assertIn("open song page: not a page on audius.co", value["refused"])
        self.assertIn("open song page", value["file"])
        for _ in range(50):
            if os.path.exists(opened):
                break
            time.sleep(0.1)
        with open(opened) as file:
            self.assertEqual(file.read().split(), ["https://audius.co/lunartides/night-drive"])

    def test_a_busy_api_keeps_the_saved_home_and_is_not_asked_again_meanwhile(self):
        first = self.run_page("""
        await until(() => document.getElementById("featured-title").textContent === "Night Drive");
        return true;
        """)
        self.assertTrue(first)
        self.network.busy = True
        with self.network.lock:
            self.network.log.clear()
        value = self.run_page("""
        const status = document.getElementById("home-status");
        await until(() => status.textContent !== "" && !document.getElementById("refresh-home").disabled);
        const said = status.textContent;
        document.getElementById("refresh-home").click();
        await until(() => !document.getElementById("refresh-home").disabled && status.textContent !== "");
        await new Promise((r) => setTimeout(r, 500));
        return { said, again: status.textContent, featured: document.getElementById("featured-title").textContent };
        """)
        self.assertEqual(value["said"], "Audius is busy right now. Showing a saved selection.")
        self.assertEqual(value["again"], value["said"])
        self.assertEqual(value["featured"], "Night Drive")
        self.assertEqual([path for path in self.network.paths(network.API) if "trending" in path],
                         ["/v1/tracks/trending?time=week&app_name=Orvina"], "the refresh during the back-off sent nothing")


if __name__ == "__main__":
    unittest.main()

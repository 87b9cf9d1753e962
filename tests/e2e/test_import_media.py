"""Importing files into the real app and playing them back: the picked mixed
set, the real GTK dialog driven with xdotool, playback with seeking through the
loopback audio server, ranges and covers through the page's own origin."""
import hashlib
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from orvina_app import SOURCE_DIR, Home, answer_file_chooser, run_script, write_tone

FIXTURES = None


def fixtures():
    global FIXTURES
    if FIXTURES is None:
        folder = tempfile.mkdtemp(prefix="orvina-fixtures-")
        subprocess.run(["/usr/bin/python3", os.path.join(SOURCE_DIR, "tests", "fixtures", "make_audio_fixtures.py"),
                        folder], check=True, capture_output=True)
        with open(os.path.join(folder, "fixtures.json")) as file:
            manifest = {entry["file"]: entry for entry in json.load(file)["files"]}
        FIXTURES = (folder, manifest)
    return FIXTURES


def tearDownModule():
    if FIXTURES is not None:
        shutil.rmtree(FIXTURES[0], ignore_errors=True)


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


class ImportAndPlay(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.folder, self.manifest = fixtures()

    def tearDown(self):
        self.home.remove()

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_picked_mixed_set(self):
        added = ["tagged.mp3", "tagged.m4a", "tagged.flac", "tagged.ogg", "tagged.wav", "plain.wav", "tagged.aac",
                 "misnamed.mp3"]
        picks = [self.path(name) for name in added] + [self.path("tagged.mp3"), self.path("notes.txt"),
                                                        self.path("empty.mp3")]
        value = run_script(self.home, """
            const desktop = window.orvina.Desktop;
            const counts = await desktop.Import();
            const again = await desktop.Import();
            return { counts, again, tracks: await desktop.Library() };
        """, picks=picks).value()
        # notes.txt is skipped (not audio), not failed; empty.mp3 fails.
        self.assertEqual(value["counts"], {"added": 8, "duplicate": 1, "failed": 1})
        self.assertEqual(value["again"], {"added": 0, "duplicate": 0, "failed": 0}, "later dialogs answer as cancel")

        tracks = value["tracks"]
        self.assertEqual(len(tracks), 8)
        with open(os.path.join(self.home.library, "library.json")) as file:
            self.assertEqual(json.load(file), tracks)
        stored = sorted(os.listdir(self.home.library))
        for name, track in zip(added, tracks):
            expected = self.manifest[name]
            self.assertEqual(track["id"], sha256(self.path(name)))
            self.assertEqual((track["title"], track["artist"], track["album"], track["art"]),
                             (expected["title"], expected["artist"], expected["album"], expected["art"]), name)
            self.assertEqual(track["ext"], os.path.splitext(name)[1])
            self.assertIn(track["id"] + track["ext"], stored)
            if expected["art"]:
                with open(os.path.join(self.home.library, track["id"] + ".cover"), "rb") as cover, \
                        open(self.path(expected["cover"]), "rb") as embedded:
                    self.assertEqual(cover.read(), embedded.read(), name)
            else:
                self.assertNotIn(track["id"] + ".cover", stored)
        self.assertFalse([name for name in stored if name.startswith(".import-") or name.startswith(".library-")])

    def test_plays_seeks_and_serves_ranges_and_covers(self):
        tone = os.path.join(self.home.path, "Long Tone.wav")
        write_tone(tone, 12)
        value = run_script(self.home, """
            const desktop = window.orvina.Desktop;
            await desktop.Import();
            const tracks = await desktop.Library();
            const tone = tracks.find((t) => t.title === "Long Tone");
            const covered = tracks.find((t) => t.art !== "");
            const services = JSON.parse(document.querySelector('meta[name="orvina-services"]').content);

            const range = await fetch("/local/track/" + tone.id, { headers: { Range: "bytes=0-1" } });
            const rangeBytes = new Uint8Array(await range.arrayBuffer());

            const audio = new Audio();
            audio.preload = "auto";
            audio.src = services.localMedia + "/local/track/" + encodeURIComponent(tone.id);
            const event = (name) => new Promise((resolve, reject) => {
              audio.addEventListener(name, resolve, { once: true });
              audio.addEventListener("error", () => reject(new Error("audio error " + (audio.error && audio.error.code))), { once: true });
            });
            await event("loadedmetadata");
            const duration = audio.duration;
            audio.currentTime = duration - 1.5;
            await event("seeked");
            await audio.play();
            await event("ended");

            const image = (src) => new Promise((resolve) => {
              const img = new Image();
              img.onload = () => resolve(img.naturalWidth);
              img.onerror = () => resolve(-1);
              img.src = src;
            });
            return {
              localMedia: services.localMedia,
              status: range.status, contentRange: range.headers.get("content-range"),
              acceptRanges: range.headers.get("accept-ranges"), rangeBytes: Array.from(rangeBytes),
              duration, endedAt: audio.currentTime,
              coverOwnOrigin: await image("/local/cover/" + covered.id),
              coverAudioOrigin: await image(services.localMedia + "/local/cover/" + covered.id),
              missing: (await fetch("/local/track/" + tone.id + "/")).status,
            };
        """, picks=[tone, self.path("tagged.m4a")]).value()
        size = os.path.getsize(tone)
        self.assertRegex(value["localMedia"], r"^http://127\.0\.0\.1:\d+/[0-9a-f]{32,}$")
        self.assertEqual(value["status"], 206)
        self.assertEqual(value["contentRange"], f"bytes 0-1/{size}")
        self.assertEqual(value["acceptRanges"], "bytes")
        self.assertEqual(value["rangeBytes"], [ord("R"), ord("I")])
        self.assertAlmostEqual(value["duration"], 12, delta=0.1)
        self.assertGreater(value["endedAt"], 11.5)
        self.assertGreater(value["coverOwnOrigin"], 0)
        self.assertGreater(value["coverAudioOrigin"], 0)
        self.assertEqual(value["missing"], 404)

    def test_a_missing_decoder_is_named(self):
        """Without GStreamer's AAC decoders (as without the package's
        Recommends) an .m4a is not imported: the import skips it and says
        which decoder and package it needs. A song imported while they were
        there cannot play; the page names the decoder and its package instead
        of suggesting to add the file again."""
        run_script(self.home, "return await window.orvina.Desktop.Import();", picks=[self.path("tagged.m4a")]).value()
        plugins = os.path.join(self.home.path, "gstreamer")
        os.makedirs(plugins)
        system = "/usr/lib/%s/gstreamer-1.0" % subprocess.run(
            ["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True, check=True).stdout.strip()
        for name in os.listdir(system):
            if name.endswith(".so") and name not in ("libgstlibav.so", "libgstfaad.so"):
                os.symlink(os.path.join(system, name), os.path.join(plugins, name))
        env = {"GST_PLUGIN_SYSTEM_PATH_1_0": plugins, "GST_REGISTRY_1_0": os.path.join(self.home.path, "registry.bin")}
        value = run_script(self.home, """
            const events = [];
            window.orvina.on("orvina:import", (payload) => events.push(payload));
            const counts = await window.orvina.Desktop.Import();
            const [song] = await window.orvina.Desktop.Library();
            const soon = async (find) => {
              for (let waited = 0; waited < 20000; waited += 100) {
                const found = find();
                if (found) return found;
                await new Promise((resolve) => setTimeout(resolve, 100));
              }
              return null;
            };
            const pick = await soon(() => document.querySelector(`[data-track="${song.id}"] .pick`));
            pick.click();
            const said = await soon(() => document.getElementById("status").textContent.includes("couldn")
              && document.getElementById("status").textContent);
            return { counts, skips: events[events.length - 1].skips, title: song.title, said };
        """, picks=[self.path("numbers.m4a")], env=env).value()
        self.assertEqual(value["counts"]["added"], 0)
        self.assertEqual(value["skips"], [{"path": self.path("numbers.m4a"),
                                           "reason": "no decoder for AAC audio is installed (gstreamer1.0-libav)"}])
        self.assertEqual(value["title"], self.manifest["tagged.m4a"]["title"])
        self.assertEqual(value["said"], "This audio couldn’t load: no decoder for AAC audio is installed (gstreamer1.0-libav).")

    def test_real_dialog_driven_by_keyboard(self):
        picked = self.path("tagged.flac")

        thread = threading.Thread(target=answer_file_chooser, args=("Add music to Orvina", picked))
        thread.start()
        value = run_script(self.home, """
            const counts = await window.orvina.Desktop.Import();
            return { counts, titles: (await window.orvina.Desktop.Library()).map((t) => t.title) };
        """).value()
        thread.join(timeout=30)
        self.assertEqual(value["counts"], {"added": 1, "duplicate": 0, "failed": 0})
        self.assertEqual(value["titles"], [self.manifest["tagged.flac"]["title"]])

    def test_audio_server_refuses_requests_without_the_token(self):
        tone = os.path.join(self.home.path, "tone.wav")
        write_tone(tone, 2)
        answers = {}

        def probe():
            # Wait for the running app's loopback listener, then knock without the token.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and "port" not in answers:
                for port in listening_ports_of("orvina", self.home.path):
                    answers["port"] = port
                time.sleep(0.3)
            if "port" not in answers:
                return
            for label, path in (("none", "/local/track/x"), ("wrong", "/" + "0" * 32 + "/local/track/x")):
                answers[label] = http_status(answers["port"], "GET", path, f"127.0.0.1:{answers['port']}")

        thread = threading.Thread(target=probe)
        thread.start()
        run_script(self.home, """
            await window.orvina.Desktop.Import();
            await new Promise((resolve) => setTimeout(resolve, 6000));
            return true;
        """, picks=[tone]).value()
        thread.join(timeout=30)
        self.assertIn("port", answers, "no loopback listener found")
        self.assertEqual(answers.get("none"), 404)
        self.assertEqual(answers.get("wrong"), 404)


def listening_ports_of(process_name, home):
    """Loopback ports that a process of this name started with HOME=`home` listens on: other
    tests running at the same time start their own apps, whose ports may close at any moment."""
    found = subprocess.run(["ss", "-Hltnp"], capture_output=True, text=True)
    ports = []
    for line in found.stdout.splitlines():
        if f'"{process_name}"' not in line:
            continue
        match = re.search(r"127\.0\.0\.1:(\d+)", line)
        owner = re.search(r"pid=(\d+)", line)
        if match and owner and started_in(int(owner.group(1)), home):
            ports.append(int(match.group(1)))
    return ports


def started_in(pid, home):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return f"HOME={home}".encode() in environ.read().split(b"\0")
    except OSError:
        return False


def http_status(port, method, path, host):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as connection:
        connection.sendall(f"{method} {path} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
        reply = connection.recv(4096).decode("latin-1")
    return int(reply.split()[1]) if reply.startswith("HTTP/") else None


if __name__ == "__main__":
    unittest.main(verbosity=2)

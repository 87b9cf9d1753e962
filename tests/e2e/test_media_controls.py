"""The desktop's media controls: Orvina publishes itself as an MPRIS player on
the session bus, shows the page's reported song and state, and turns the
controls' commands into the floating player's actions for the page. While a
song really plays, Position moves on, Seek and SetPosition move the page's
playhead, Seeked is signalled, and Orvina is the only player on the bus (the
web engine publishes none of its own)."""
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest
import urllib.parse

from orvina_app import SOURCE_DIR, Home, run_script, start_app, write_tone

sys.path.insert(0, os.path.join(SOURCE_DIR, "harness", "audio"))
import tones  # noqa: E402

PLAYER_PATH = "/org/mpris/MediaPlayer2"


def gdbus(address, *arguments):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    done = subprocess.run(["gdbus", *arguments], env=env, capture_output=True, text=True, timeout=10)
    return done.stdout


def bus_names(address):
    names = gdbus(address, "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames")
    return names.replace("'", " ").replace(",", " ").replace("[", " ").replace("]", " ").split()


def player_name(address):
    for token in bus_names(address):
        if token.startswith("org.mpris.MediaPlayer2.orvina"):
            return token
    return None


def player_property(address, name, property_name):
    return gdbus(address, "call", "--session", "--dest", name, "--object-path", PLAYER_PATH, "--method",
                 "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", property_name)


def playerctl(address, name, *arguments):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    player = name[len("org.mpris.MediaPlayer2."):]
    return subprocess.run(["playerctl", "--player=" + player, *arguments], env=env, capture_output=True, text=True,
                          timeout=10).stdout.strip()


def wait_until(test, limit=30):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = test()
        if value:
            return value
        time.sleep(0.1)
    return None


def position(address, name):
    """The player's Position in seconds, or None."""
    match = re.search(r"int64 (-?\d+)", player_property(address, name, "Position"))
    return int(match.group(1)) / 1e6 if match else None


class MediaControls(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.bus.stdout.readline().strip()

    def tearDown(self):
        self.bus.terminate()
        self.bus.wait(timeout=10)
        self.bus.stdout.close()
        self.home.remove()

    def test_publishes_state_and_sends_commands_to_the_page(self):
        seen = {}

        def drive():
            deadline = time.monotonic() + 60
            name = None
            while time.monotonic() < deadline:
                name = player_name(self.address)
                if name:
                    properties = gdbus(self.address, "call", "--session", "--dest", name, "--object-path", PLAYER_PATH,
                                       "--method", "org.freedesktop.DBus.Properties.GetAll",
                                       "org.mpris.MediaPlayer2.Player")
                    if "'Playing'" in properties:
                        seen["player"] = properties
                        break
                time.sleep(0.3)
            if not name:
                return
            seen["root"] = gdbus(self.address, "call", "--session", "--dest", name, "--object-path", PLAYER_PATH,
                                 "--method", "org.freedesktop.DBus.Properties.GetAll", "org.mpris.MediaPlayer2")
            for method in ("Next", "Previous", "PlayPause"):
                gdbus(self.address, "call", "--session", "--dest", name, "--object-path", PLAYER_PATH, "--method",
                      f"org.mpris.MediaPlayer2.Player.{method}")
                time.sleep(0.3)

        thread = threading.Thread(target=drive)
        thread.start()
        actions = run_script(self.home, """
            const actions = [];
            window.orvina.on("orvina:notch", (action) => actions.push(action));
            const deadline = Date.now() + 45000;
            while (actions.length < 3 && Date.now() < deadline) {
              await window.orvina.Desktop.DisplayNotchWithArtwork(false, "top", "abcdefghijk", "Probe Title",
                                                                 "Probe Artist", true, "");
              await new Promise((resolve) => setTimeout(resolve, 300));
            }
            return actions;
        """, env={"DBUS_SESSION_BUS_ADDRESS": self.address}).value()
        thread.join(timeout=30)
        self.assertIn("player", seen, "no MPRIS player appeared on the bus")
        self.assertIn("'xesam:title': <'Probe Title'>", seen["player"])
        self.assertIn("'xesam:artist': <['Probe Artist']>", seen["player"])
        self.assertIn("'CanGoNext': <true>", seen["player"])
        self.assertIn("'Identity': <'Orvina'>", seen["root"])
        self.assertEqual(actions[:3], ["next", "previous", "play"])

    def test_position_seek_and_set_position_while_a_song_plays(self):
        tone = os.path.join(self.home.path, "Seek tone.wav")
        write_tone(tone, 20)
        seen = {}

        def drive():
            deadline = time.monotonic() + 60
            name = None
            while time.monotonic() < deadline:
                name = player_name(self.address)
                if name and "'Playing'" in player_property(self.address, name, "PlaybackStatus") and \
                        "true" in player_property(self.address, name, "CanSeek"):
                    break
                time.sleep(0.2)
            else:
                return
            seen["metadata"] = player_property(self.address, name, "Metadata")
            seen["players"] = [token for token in bus_names(self.address) if token.startswith("org.mpris.MediaPlayer2.")]
            monitor = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", name, "--object-path", PLAYER_PATH],
                                       env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                first = position(self.address, name)
                time.sleep(1)
                seen["moved"] = (first, position(self.address, name))
                track = re.search(r"'mpris:trackid': <objectpath '([^']+)'>", seen["metadata"]).group(1)
                gdbus(self.address, "call", "--session", "--dest", name, "--object-path", PLAYER_PATH, "--method",
                      "org.mpris.MediaPlayer2.Player.SetPosition", track, "10000000")
                time.sleep(1)
                seen["set"] = position(self.address, name)
                gdbus(self.address, "call", "--session", "--dest", name, "--object-path", PLAYER_PATH, "--method",
                      "org.mpris.MediaPlayer2.Player.Seek", "3000000")
                time.sleep(1)
                seen["sought"] = position(self.address, name)
            finally:
                monitor.terminate()
                seen["signals"] = monitor.communicate(timeout=10)[0]

        thread = threading.Thread(target=drive)
        thread.start()
        value = run_script(self.home, """
            const byId = (id) => document.getElementById(id);
            const until = async (test) => {
              const deadline = Date.now() + 50000;
              while (!test() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
            };
            byId("nav-library").click();
            byId("add-music").click();
            await until(() => document.querySelector("#tracks .track-row .pick"));
            document.querySelector("#tracks .track-row .pick").click();
            const audio = (await import("/js/model/playback.js")).audio();
            const seeks = [];
            audio.addEventListener("seeked", () => seeks.push(Math.round(audio.currentTime)));
            // After both seeks (to 10 s, then 3 s on) and the test's last look a second later.
            await until(() => audio.currentTime >= 16.5);
            return { seeks, time: audio.currentTime, duration: audio.duration };
        """, picks=[tone], env={"DBUS_SESSION_BUS_ADDRESS": self.address}).value()
        thread.join(timeout=30)
        self.assertIn("metadata", seen, "no playing, seekable player appeared")
        self.assertEqual(len(seen["players"]), 1, seen["players"])
        self.assertIn("'mpris:length': <int64 20000000>", seen["metadata"])
        self.assertIn("'xesam:title': <'Seek tone'>", seen["metadata"])
        first, later = seen["moved"]
        self.assertGreater(later - first, 0.5, "the position moves on while playing")
        self.assertAlmostEqual(seen["set"], 11, delta=1.2)
        self.assertAlmostEqual(seen["sought"], 15, delta=1.5)
        self.assertEqual(value["seeks"][0], 10)
        self.assertAlmostEqual(value["seeks"][1], 14, delta=1)
        self.assertGreaterEqual(seen["signals"].count(".Seeked"), 2, seen["signals"])

    def tagged_song(self, title, track, seconds):
        """A FLAC song of an album, with the tags the controls show."""
        wav = os.path.join(self.home.path, title + ".wav")
        tones.steady_tone(wav, seconds, 0.1, frequency=300 + 100 * track)
        flac = tones.encode(wav, "flac")
        subprocess.run(["metaflac", "--set-tag=TITLE=" + title, "--set-tag=ARTIST=The Band", "--set-tag=ALBUM=The Album",
                        "--set-tag=ALBUMARTIST=The Album Band", "--set-tag=TRACKNUMBER=%d" % track,
                        "--set-tag=DISCNUMBER=1", "--set-tag=GENRE=Test Genre", flac], check=True)
        return flac

    @unittest.skipUnless(shutil.which("playerctl") and shutil.which("flac"), "playerctl and flac are needed")
    def test_stop_loop_track_metadata_and_one_status_change_per_song_change(self):
        songs = [self.tagged_song("Alpha", 1, 4), self.tagged_song("Beta", 2, 4)]
        seen = {}

        def drive():
            name = wait_until(lambda: player_name(self.address))
            title = lambda: re.search(r"'xesam:title': <'([^']*)'>", player_property(self.address, name, "Metadata"))
            if not wait_until(lambda: "'Playing'" in player_property(self.address, name, "PlaybackStatus") and
                              title() and title().group(1) == "Alpha"):
                return
            seen["metadata"] = player_property(self.address, name, "Metadata")
            monitor = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", name, "--object-path", PLAYER_PATH],
                                       env=dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address),
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                # The album goes on into its second song by itself, then Next wraps to the first.
                seen["gapless"] = bool(wait_until(lambda: title() and title().group(1) == "Beta"))
                playerctl(self.address, name, "next")
                seen["next"] = bool(wait_until(lambda: title() and title().group(1) == "Alpha"))
                time.sleep(0.5)
            finally:
                monitor.terminate()
                seen["signals"] = monitor.communicate(timeout=10)[0]
            playerctl(self.address, name, "loop", "Track")
            seen["loop"] = wait_until(lambda: "'Track'" in player_property(self.address, name, "LoopStatus"))
            seen["loop playerctl"] = playerctl(self.address, name, "loop")
            playerctl(self.address, name, "stop")
            seen["stopped"] = wait_until(lambda: "'Stopped'" in player_property(self.address, name, "PlaybackStatus"))
            time.sleep(0.5)
            seen["stopped position"] = position(self.address, name)
            playerctl(self.address, name, "play")
            seen["played again"] = wait_until(lambda: "'Playing'" in player_property(self.address, name, "PlaybackStatus"))

        thread = threading.Thread(target=drive)
        thread.start()
        value = run_script(self.home, """
            const until = async (test, limit = 60000) => {
              const deadline = Date.now() + limit;
              while (!test() && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
            };
            const { state } = await import("/js/model/state.js");
            const playback = await import("/js/model/playback.js");
            await window.orvina.Desktop.Import();
            await until(() => state.tracks.length === 2);
            state.autoplay = false;
            const songs = [...state.tracks].sort((a, b) => a.title.localeCompare(b.title));
            let sawStopped = false, stoppedAt = null;
            const status = document.getElementById("playback-status");
            new MutationObserver(() => {
              if (status.textContent === "Stopped" && !sawStopped) {
                sawStopped = true;
                stoppedAt = playback.audio().currentTime;
              }
            }).observe(status, { childList: true, characterData: true, subtree: true });
            playback.playSelection(songs[0], songs);
            await until(() => sawStopped && state.repeatOne && playback.isPlaying());
            await new Promise((resolve) => setTimeout(resolve, 500));
            return { sawStopped, stoppedAt, repeat: playback.repeatMode(), time: playback.audio().currentTime,
                     title: state.selected.title };
        """, picks=songs, env={"DBUS_SESSION_BUS_ADDRESS": self.address}).value()
        thread.join(timeout=60)
        self.assertIn("metadata", seen, "no playing player appeared")
        metadata = seen["metadata"]
        for part in ("'xesam:album': <'The Album'>", "'xesam:albumArtist': <['The Album Band']>",
                     "'xesam:trackNumber': <1>", "'xesam:discNumber': <1>", "'xesam:genre': <['Test Genre']>",
                     "'xesam:artist': <['The Band']>"):
            self.assertIn(part, metadata)
        url = re.search(r"'xesam:url': <'([^']*)'>", metadata).group(1)
        self.assertTrue(url.startswith("file://" + urllib.parse.quote(self.home.library)) and url.endswith(".flac"), url)
        self.assertTrue(seen["gapless"] and seen["next"], seen)
        statuses = re.findall(r"'PlaybackStatus': <'(\w+)'>", seen["signals"])
        self.assertEqual(statuses, [], "a song change, by itself or by Next, changes no status: " + seen["signals"])
        self.assertGreaterEqual(seen["signals"].count("xesam:title"), 2, seen["signals"])
        self.assertTrue(seen["loop"])
        self.assertEqual(seen["loop playerctl"], "Track")
        self.assertTrue(seen["stopped"])
        self.assertEqual(seen["stopped position"], 0)
        self.assertTrue(seen["played again"])
        self.assertTrue(value["sawStopped"])
        self.assertEqual(value["stoppedAt"], 0)
        self.assertEqual(value["repeat"], "one")
        self.assertLess(value["time"], 2.5, "Play after Stop starts the song from its start")

    def test_quit_closes_orvina_as_its_window_does(self):
        process = start_app(self.home, env={"DBUS_SESSION_BUS_ADDRESS": self.address})
        try:
            name = wait_until(lambda: player_name(self.address), limit=60)
            self.assertTrue(name, "no MPRIS player appeared")
            root = gdbus(self.address, "call", "--session", "--dest", name, "--object-path", PLAYER_PATH,
                         "--method", "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2", "CanQuit")
            self.assertIn("true", root)
            gdbus(self.address, "call", "--session", "--dest", name, "--object-path", PLAYER_PATH, "--method",
                  "org.mpris.MediaPlayer2.Quit")
            self.assertEqual(process.wait(timeout=30), 0)
            self.assertIsNone(player_name(self.address))
        finally:
            if process.poll() is None:
                process.kill()
            process.communicate()


if __name__ == "__main__":
    unittest.main(verbosity=2)

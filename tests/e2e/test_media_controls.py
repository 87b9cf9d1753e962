"""The desktop's media controls: Orvina publishes itself as an MPRIS player on
the session bus, shows the page's reported song and state, and turns the
controls' commands into the floating panel's actions for the page."""
import os
import subprocess
import threading
import time
import unittest

from orvina_app import Home, run_script

PLAYER_PATH = "/org/mpris/MediaPlayer2"


def gdbus(address, *arguments):
    env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
    done = subprocess.run(["gdbus", *arguments], env=env, capture_output=True, text=True, timeout=10)
    return done.stdout


def player_name(address):
    names = gdbus(address, "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames")
    for token in names.replace("'", " ").replace(",", " ").split():
        if token.startswith("org.mpris.MediaPlayer2.orvina"):
            return token
    return None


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


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The real app under a real Wayland compositor (headless sway, see
wayland_session.py), with GDK_BACKEND=wayland and no X display: the main
window opens and plays a song; the floating player is a layer-shell surface
at each of the four edges with its margins and sizes, collapsed and expanded
under sway's own pointer, collapsed again once the pointer has left onto
another application or the empty desktop, and its buttons reach the page.

What this cannot show: how GNOME's compositor (mutter, which offers no layer
shell) treats the player, and anything about a real graphics card: wlroots
renders with pixman here."""
import json
import os
import subprocess
import tempfile
import threading
import time
import unittest

from orvina_app import BINARY, SCRIPT_TIMEOUT, Home, write_tone
from plain_client import COLOUR as CLIENT_COLOUR
from wayland_session import OUTPUT_SIZE, Sway, foreground_box

PLAIN_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_client.py")
CLIENT_TITLE = "Another application"

WAIT = 20
MAIN_TITLE = "Orvina"

# The player's frames on the 1280 × 800 output: 10 from the edge, centred
# along it; 112 wide collapsed, 360 expanded, 60 high.
FRAMES = {
    "top": ((584, 10, 112, 60), (460, 10, 360, 60)),
    "right": ((1158, 370, 112, 60), (910, 370, 360, 60)),
    "bottom": ((584, 730, 112, 60), (460, 730, 360, 60)),
    "left": ((10, 370, 112, 60), (10, 370, 360, 60)),
}
EDGES = ["top", "right", "bottom", "left"]

# At each edge the test hovers the cover, waits for the wide form and presses
# "next", which the page takes as its cue to move the player to the next edge.
# At the first edge it presses "previous" and "play" too.
PLAYER_SCRIPT = """
const edges = %s;
const seen = [];
let edge = 0;
const show = () => window.orvina.Desktop.DisplayNotch(true, edges[edge], "abcdefghijk", "Wayland song", "Artist", false);
window.orvina.on("orvina:notch", (action) => {
  seen.push(action);
  if (action === "next" && edge < edges.length - 1) {
    edge += 1;
    show();
  }
});
// The page reports its own state too (no song: the player hidden), and on a
// busy machine that may come after the first report here; the same report
// again changes nothing on screen, so it is repeated until the end.
await new Promise((resolve) => setTimeout(resolve, 800));
await show();
const again = setInterval(show, 1000);
const deadline = Date.now() + 150000;
while (seen.filter((action) => action === "next").length < edges.length && Date.now() < deadline) {
  await new Promise((resolve) => setTimeout(resolve, 100));
}
clearInterval(again);
return seen;
""" % json.dumps(EDGES)

# The player at the top until the test presses "next", its signal that it has seen enough.
COLLAPSE_SCRIPT = """
const seen = [];
window.orvina.on("orvina:notch", (action) => seen.push(action));
await new Promise((resolve) => setTimeout(resolve, 800));
const show = () => window.orvina.Desktop.DisplayNotch(true, "top", "abcdefghijk", "Wayland song", "Artist", false);
await show();
const again = setInterval(show, 1000);
const deadline = Date.now() + 150000;
while (!seen.includes("next") && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
clearInterval(again);
return seen;
"""

PLAY_SCRIPT = """
const byId = (id) => document.getElementById(id);
const until = async (test, what) => {
  const deadline = Date.now() + 30000;
  while (!test()) {
    if (Date.now() > deadline) throw new Error("timed out waiting for " + what);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
};
byId("nav-library").click();
byId("add-music").click();
await until(() => document.querySelector("#tracks .track-row .pick"), "the imported song");
document.querySelector("#tracks .track-row .pick").click();
const audio = byId("audio");
await until(() => !audio.paused && audio.currentTime > 1, "playback");
return { playing: !audio.paused, time: audio.currentTime, title: byId("track-title").textContent };
"""


class Wayland(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sway = Sway()

    @classmethod
    def tearDownClass(cls):
        cls.sway.stop()

    def setUp(self):
        self.home = Home()
        # The boxes below are found by the pixels that differ from the
        # background, and a tooltip that shows while the pointer rests on the
        # player's cover would count as part of the player. On a busy machine
        # the first screenshot of the wide form could come after it showed.
        # The app's GTK reads this user style sheet from its config folder.
        styles = os.path.join(self.home.config, "gtk-3.0")
        os.makedirs(styles, exist_ok=True)
        with open(os.path.join(styles, "gtk.css"), "w") as file:
            file.write("tooltip, tooltip * { opacity: 0; }\n")

    def tearDown(self):
        self.home.remove()

    def env(self):
        return self.sway.client_env(self.home.env({
            "GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX",
            "NO_AT_BRIDGE": "1",
        }))

    def run_app(self, script, drive, picks=()):
        """Runs `script` in the real app on the compositor while drive() works
        the compositor from here; gives the script's result."""
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(script)
            path = file.name
        command = [BINARY, "--run-script", path]
        for pick in picks:
            command += ["--pick", pick]
        process = subprocess.Popen(command, env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        failure = []

        def guarded():
            try:
                drive()
            except Exception as error:  # reported once the app has ended
                failure.append(error)

        thread = threading.Thread(target=guarded)
        thread.start()
        try:
            out, err = process.communicate(timeout=SCRIPT_TIMEOUT + 90)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
            os.unlink(path)
            thread.join(timeout=WAIT)
        if failure:
            raise failure[0]
        self.assertEqual(process.returncode, 0, err)
        return json.loads([line for line in out.splitlines() if line.strip()][-1])

    def wait_for_view(self, title):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if any(name == title for name, _ in self.sway.views()):
                return True
            time.sleep(0.2)
        return False

    def wait_for_box(self, expected, others=()):
        """Polls screenshots until the only thing on the background (and on
        the plain clients of the colours `others`) is the player at
        `expected`; gives the last box seen."""
        deadline = time.monotonic() + WAIT
        box = None
        while time.monotonic() < deadline:
            box = foreground_box(*self.sway.screenshot(), others=others)
            if box == expected:
                return box
            time.sleep(0.15)
        return box

    def test_main_window_opens_and_plays(self):
        tone = os.path.join(self.home.path, "Wayland tone.wav")
        write_tone(tone, 20)
        seen = {}

        def drive():
            seen["window"] = self.wait_for_view(MAIN_TITLE)

        value = self.run_app(PLAY_SCRIPT, drive, picks=[tone])
        self.assertTrue(seen["window"], "no Orvina window in sway's tree")
        self.assertTrue(value["playing"])
        self.assertGreater(value["time"], 1)
        self.assertEqual(value["title"], "Wayland tone")

    def test_floating_player_is_a_layer_surface_at_every_edge(self):
        boxes = {}

        def drive():
            if not self.wait_for_view(MAIN_TITLE):
                raise AssertionError("no Orvina window in sway's tree")
            # The main window goes to another workspace, so that the player
            # is all there is on the background of the one shown.
            self.sway.swaymsg(f'[title="^{MAIN_TITLE}$"]', "move", "container", "to", "workspace", "2")
            for index, edge in enumerate(EDGES):
                collapsed, expanded = FRAMES[edge]
                boxes[edge, "collapsed"] = self.wait_for_box(collapsed)
                x, y, width, height = collapsed
                # Onto the cover (12 to 48 from the left end): the player widens.
                self.sway.pointer(x + 30, y + height // 2)
                boxes[edge, "expanded"] = self.wait_for_box(expanded)
                x, y, width, height = expanded
                buttons = {"previous": x + width - 132 + 20, "play": x + 268 + 20, "next": x + width - 52 + 20}
                presses = ["previous", "play", "next"] if index == 0 else ["next"]
                for name in presses:
                    self.sway.pointer(buttons[name], y + height // 2)
                    time.sleep(0.2)
                    self.sway.click()
                    time.sleep(0.3)
                # Away from the player, so that it collapses at its next edge.
                self.sway.pointer(OUTPUT_SIZE[0] // 2, OUTPUT_SIZE[1] // 2)

        actions = self.run_app(PLAYER_SCRIPT, drive)
        for edge in EDGES:
            collapsed, expanded = FRAMES[edge]
            self.assertEqual(boxes.get((edge, "collapsed")), collapsed, edge)
            self.assertEqual(boxes.get((edge, "expanded")), expanded, edge)
        self.assertEqual(actions, ["previous", "play", "next", "next", "next", "next"])

    def test_floating_player_collapses_once_the_pointer_leaves(self):
        """Leaving onto another client and onto the empty desktop: GDK on
        Wayland goes on reporting the pointer's last place over the player,
        so only its leave event can tell that the pointer has gone."""
        collapsed, expanded = FRAMES["top"]
        seen = {}
        client = None

        def hover():
            self.sway.pointer(collapsed[0] + 30, collapsed[1] + collapsed[3] // 2)

        def drive():
            nonlocal client
            if not self.wait_for_view(MAIN_TITLE):
                raise AssertionError("no Orvina window in sway's tree")
            self.sway.swaymsg(f'[title="^{MAIN_TITLE}$"]', "move", "container", "to", "workspace", "2")
            client = subprocess.Popen(["/usr/bin/python3", PLAIN_CLIENT, CLIENT_TITLE], env=self.env(),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not self.wait_for_view(CLIENT_TITLE):
                raise AssertionError("the other application never showed")
            others = (CLIENT_COLOUR,)
            seen["shown"] = self.wait_for_box(collapsed, others)
            hover()
            seen["hovered"] = self.wait_for_box(expanded, others)
            # The other application fills the workspace under the player.
            self.sway.pointer(OUTPUT_SIZE[0] // 2, OUTPUT_SIZE[1] // 2)
            seen["left onto another client"] = self.wait_for_box(collapsed, others)
            client.terminate()
            client.wait(timeout=WAIT)
            hover()
            seen["hovered again"] = self.wait_for_box(expanded)
            self.sway.pointer(OUTPUT_SIZE[0] // 2, OUTPUT_SIZE[1] // 2)
            seen["left onto the desktop"] = self.wait_for_box(collapsed)
            hover()
            self.wait_for_box(expanded)
            x, y, width, height = expanded
            self.sway.pointer(x + width - 52 + 20, y + height // 2)
            time.sleep(0.2)
            self.sway.click()

        try:
            actions = self.run_app(COLLAPSE_SCRIPT, drive)
        finally:
            if client and client.poll() is None:
                client.kill()
                client.wait()
        self.assertEqual(seen, {"shown": collapsed, "hovered": expanded, "left onto another client": collapsed,
                                "hovered again": expanded, "left onto the desktop": collapsed})
        self.assertEqual(actions, ["next"])

    def wait_for_focus(self, title):
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            if self.sway.focused_view() == title:
                return True
            time.sleep(0.2)
        return False

    def test_a_later_launch_with_an_activation_token_brings_the_window_forward(self):
        """The compositor raises a window on an xdg-activation token it gave
        out (this one is set to focus such a window); without a token a
        later launch can only ask, which leaves the focus where it was."""
        env = self.env()
        app = subprocess.Popen([BINARY], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        client = None
        try:
            self.assertTrue(self.wait_for_view(MAIN_TITLE), "no Orvina window in sway's tree")
            client = subprocess.Popen(["/usr/bin/python3", PLAIN_CLIENT, CLIENT_TITLE], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.assertTrue(self.wait_for_focus(CLIENT_TITLE), "the other application took no focus")

            plain = subprocess.run([BINARY], env=env, capture_output=True, text=True, timeout=WAIT)
            self.assertEqual(plain.returncode, 0, plain.stderr)
            time.sleep(1)
            self.assertEqual(self.sway.focused_view(), CLIENT_TITLE, "raised without a token")

            token = self.sway.activation_token()
            later = subprocess.run([BINARY], env={**env, "XDG_ACTIVATION_TOKEN": token}, capture_output=True,
                                   text=True, timeout=WAIT)
            self.assertEqual(later.returncode, 0, later.stderr)
            self.assertTrue(self.wait_for_focus(MAIN_TITLE), "the running window did not come forward")
            self.assertIsNone(app.poll(), "the running instance goes on")
        finally:
            if client and client.poll() is None:
                client.kill()
                client.wait()
            if app.poll() is None:
                self.sway.swaymsg(f'[title="^{MAIN_TITLE}$"]', "kill")
                try:
                    app.communicate(timeout=WAIT)
                except subprocess.TimeoutExpired:
                    app.kill()
                    app.communicate()


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The real app on Wayland desktops without a layer shell, where nothing
lets a window float above the others: weston and GNOME's mutter, both
headless (compositors.py). The host says so, so the floating player is off
until the listener turns it on and the settings say why; turned on, it is a
small undecorated window of its own, and a focus request (Ctrl+4) asks the
compositor to bring it forward as far as its protocols allow: GDK asks
GNOME for an xdg-activation token and activates the player with it;
weston 10 offers no request for it (neither xdg-activation nor gtk-shell)."""
import json
import os
import re
import subprocess
import tempfile
import unittest

from compositors import Mutter, Weston
from orvina_app import BINARY, SCRIPT_TIMEOUT, Home

NOTE = "This desktop doesn’t let apps float above other windows; its own media controls show Orvina"

SCRIPT = """
const desktop = window.orvina.Desktop;
const support = await desktop.FloatingPlayerSupport();
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
document.getElementById("appearance").click();
await sleep(300);
const note = document.getElementById("floating-player-note");
const settings = { checked: document.getElementById("floating-player").checked,
                   note: note.hidden ? null : note.textContent };
document.getElementById("settings").close();
// The page's own reports say "no song"; the test's come after them.
await sleep(800);
const show = () => desktop.DisplayNotch(true, "top", "abcdefghijk", "Song", "Artist", false);
await show();
const again = setInterval(show, 500);
await sleep(2000);
await desktop.FocusFloatingPlayer();
await sleep(1500);
clearInterval(again);
return { support, settings };
"""

# libwayland's log of a request: "[time]  -> interface@id.request(arguments)".
REQUEST = re.compile(r"-> (\w+)@(\d+)\.(\w+)\((.*)\)$")


def requests(log):
    for line in log.splitlines():
        match = REQUEST.search(line)
        if match:
            yield match.group(1), int(match.group(2)), match.group(3), match.group(4)


class WithoutLayerShell:
    compositor_class = None

    @classmethod
    def setUpClass(cls):
        cls.compositor = cls.compositor_class()

    @classmethod
    def tearDownClass(cls):
        cls.compositor.stop()

    def setUp(self):
        self.home = Home()

    def tearDown(self):
        self.home.remove()

    def run_app(self):
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(SCRIPT)
            path = file.name
        env = self.compositor.client_env(self.home.env({
            "GST_PLUGIN_FEATURE_RANK": "fakeaudiosink:MAX", "WAYLAND_DEBUG": "client"}))
        try:
            done = subprocess.run([BINARY, "--run-script", path], env=env, capture_output=True, text=True,
                                  timeout=SCRIPT_TIMEOUT + 30)
        finally:
            os.unlink(path)
        self.assertEqual(done.returncode, 0, done.stderr[-4000:] + self.compositor.output()[-2000:])
        return json.loads([line for line in done.stdout.splitlines() if line.strip()][-1]), done.stderr

    def test_the_floating_player_is_off_by_default_and_a_small_window_of_its_own_when_on(self):
        value, log = self.run_app()
        self.assertEqual(value["support"], {"floats": False})
        self.assertEqual(value["settings"], {"checked": False, "note": NOTE})

        # The player's toplevel and the surface it belongs to.
        calls = list(requests(log))
        titled = [number for interface, number, request, arguments in calls
                  if interface == "xdg_toplevel" and request == "set_title" and
                  arguments == '"Orvina floating player"']
        self.assertTrue(titled, "the floating player's window was never made")
        toplevel = titled[-1]
        made = [arguments for interface, number, request, arguments in calls
                if interface == "xdg_surface" and request == "get_toplevel" and
                arguments.startswith(f"new id xdg_toplevel@{toplevel}")]
        self.assertTrue(made)
        surfaces = {number for interface, number, request, arguments in calls
                    if interface == "xdg_surface" and request == "get_toplevel" and
                    arguments.startswith(f"new id xdg_toplevel@{toplevel}")}
        geometries = {arguments for interface, number, request, arguments in calls
                      if interface == "xdg_surface" and number in surfaces and request == "set_window_geometry"}
        # Undecorated: the whole window is the player, 112 × 60 collapsed, 360 wide once focused.
        self.assertIn("0, 0, 112, 60", geometries)
        self.assertIn("0, 0, 360, 60", geometries)
        self.assertIn("the compositor offers no layer shell", log)


class OnWeston(WithoutLayerShell, unittest.TestCase):
    compositor_class = Weston


class OnMutter(WithoutLayerShell, unittest.TestCase):
    compositor_class = Mutter

    def test_a_focus_request_asks_gnome_to_activate_the_player(self):
        value, log = self.run_app()
        self.assertEqual(value["support"], {"floats": False})
        calls = list(requests(log))
        title_at = max(index for index, (interface, number, request, arguments) in enumerate(calls)
                       if interface == "xdg_toplevel" and request == "set_title" and
                       arguments == '"Orvina floating player"')
        activations = [arguments for interface, number, request, arguments in calls[title_at:]
                       if interface == "xdg_activation_v1" and request == "activate"]
        self.assertTrue(activations, "the focus request asked nothing of the compositor")


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The floating panel in the real app under Xvfb with openbox: its window
properties and placement, pointer clicks on its buttons reaching the page as
"orvina:notch" events, and the cover restoring the minimised main window."""
import json
import os
import subprocess
import tempfile
import time
import unittest

from orvina_app import (BINARY, SCRIPT_TIMEOUT, Home, WindowManager, find_windows, window_geometry)

PANEL_TITLE = "Orvina floating player"
WAIT = 20
# Xvfb's screen is 1280 × 800 and openbox reserves nothing, so the work area is the screen.
BOTTOM_COLLAPSED = (584, 730, 112, 60)
BOTTOM_EXPANDED = (460, 730, 360, 60)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, capture_output=True)


def wait_for_geometry(window, expected, timeout=WAIT):
    deadline = time.monotonic() + timeout
    geometry = None
    while time.monotonic() < deadline:
        geometry = window_geometry(window)
        if geometry == expected:
            return geometry
        time.sleep(0.05)
    return geometry


class FloatingPanel(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.manager = WindowManager()
        xdotool("mousemove", "640", "300")

    def tearDown(self):
        self.manager.stop()
        self.home.remove()

    def run_with_panel(self, script, drive):
        """Runs `script` in the page, calls drive(panel window) once the panel
        is shown, and gives the script's result."""
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(script)
            path = file.name
        process = subprocess.Popen([BINARY, "--run-script", path], env=self.home.env(), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        try:
            panels = find_windows(PANEL_TITLE, timeout=WAIT, pid=process.pid)
            self.assertTrue(panels, "the floating panel never appeared")
            drive(panels[0])
            out, err = process.communicate(timeout=SCRIPT_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
            os.unlink(path)
        self.assertEqual(process.returncode, 0, err)
        return json.loads([line for line in out.splitlines() if line.strip()][-1])

    def test_pointer_clicks_on_the_panel_reach_the_page(self):
        script = """
        const seen = [];
        window.orvina.on("orvina:notch", (...args) => seen.push(args));
        // Give the page's own start-up report time to pass before the test's own.
        await new Promise((r) => setTimeout(r, 500));
        await window.orvina.Desktop.DisplayNotch(true, "bottom", "abcdefghijk", "Song", "Artist", false);
        for (let i = 0; i < 400 && seen.length < 3; i++) await new Promise((r) => setTimeout(r, 50));
        await new Promise((r) => setTimeout(r, 300));
        return seen;
        """
        geometries = {}

        def drive(panel):
            geometries["collapsed"] = wait_for_geometry(panel, BOTTOM_COLLAPSED)
            state = subprocess.run(["xprop", "-id", panel, "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_DESKTOP"],
                                   capture_output=True, text=True).stdout
            geometries["state"] = state
            # Onto the cover: the panel widens; then press previous, play and next.
            xdotool("mousemove", "614", "760")
            geometries["expanded"] = wait_for_geometry(panel, BOTTOM_EXPANDED)
            for x in (460 + 228 + 20, 460 + 268 + 20, 460 + 308 + 20):
                xdotool("mousemove", str(x), "760")
                time.sleep(0.1)
                xdotool("click", "1")
                time.sleep(0.2)

        seen = self.run_with_panel(script, drive)
        self.assertEqual(geometries["collapsed"], BOTTOM_COLLAPSED)
        self.assertEqual(geometries["expanded"], BOTTOM_EXPANDED)
        for flag in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                     "_NET_WM_WINDOW_TYPE_UTILITY"):
            self.assertIn(flag, geometries["state"])
        # On every desktop: openbox marks a stuck window with the desktop number 0xFFFFFFFF.
        self.assertIn("_NET_WM_DESKTOP(CARDINAL) = 4294967295", geometries["state"])
        # One argument per event, in the order pressed.
        self.assertEqual(seen, [["previous"], ["play"], ["next"]])

    def test_the_cover_restores_the_minimised_main_window_without_an_event(self):
        script = """
        const seen = [];
        window.orvina.on("orvina:notch", (...args) => seen.push(args));
        await new Promise((r) => setTimeout(r, 500));
        await window.orvina.Desktop.DisplayNotch(true, "bottom", "", "", "", false);
        // Long enough for the test to minimise the window and press the cover.
        await new Promise((r) => setTimeout(r, 8000));
        return { seen };
        """
        restored = {}

        def drive(panel):
            self.assertEqual(wait_for_geometry(panel, BOTTOM_COLLAPSED), BOTTOM_COLLAPSED)
            pid = subprocess.run(["xdotool", "getwindowpid", panel], capture_output=True, text=True).stdout.strip()
            mains = [w for w in find_windows("Orvina", timeout=WAIT) if subprocess.run(
                ["xdotool", "getwindowpid", w], capture_output=True, text=True).stdout.strip() == pid]
            self.assertTrue(mains, "no main window")
            xdotool("windowminimize", "--sync", mains[0])
            restored["minimised"] = not find_windows("Orvina", timeout=1)
            xdotool("mousemove", "614", "760")
            wait_for_geometry(panel, BOTTOM_EXPANDED)
            # The panel grew about its centre, so the cover moved left with its left end.
            xdotool("mousemove", str(460 + 30), "760")
            time.sleep(0.1)
            xdotool("click", "1")
            restored["visible"] = bool(find_windows("Orvina", timeout=WAIT))

        value = self.run_with_panel(script, drive)
        self.assertTrue(restored["minimised"])
        self.assertTrue(restored["visible"])
        self.assertEqual(value["seen"], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""The floating player in the real app under Xvfb with openbox: its window
properties and placement, pointer clicks on its buttons reaching the page as
"orvina:notch" events, the cover restoring the minimised main window, and the
player keeping clear of the main window's title-bar buttons, of the open
dialog and of each of the page's own dialogs."""
import json
import os
import subprocess
import tempfile
import time
import unittest

from orvina_app import (BINARY, SCRIPT_TIMEOUT, Home, WindowManager, find_windows, window_geometry, write_tone)

PLAYER_TITLE = "Orvina floating player"
WAIT = 20
# Xvfb's screen is 1280 × 800 and openbox reserves nothing, so the work area is the screen.
BOTTOM_COLLAPSED = (584, 730, 112, 60)
TOP_COLLAPSED = (584, 10, 112, 60)
BOTTOM_EXPANDED = (460, 730, 360, 60)


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True, capture_output=True)


def visible_windows(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], capture_output=True,
                           text=True)
    return found.stdout.split()


def wait_until_hidden(name, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not visible_windows(name):
            return True
        time.sleep(0.1)
    return False


def frame_of(window):
    """The window with its decorations (x, y, width, height) and the height of
    its title bar. xwininfo, since xdotool counts a decorated window's offset twice."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout
    values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    x, y = int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])
    width, height = int(values["Width"]), int(values["Height"])
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    left, right, top, bottom = [int(value) for value in extents.split("=")[1].split(",")]
    return (x - left, y - top, width + left + right, height + top + bottom), top


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def wait_for_geometry(window, expected, timeout=WAIT):
    deadline = time.monotonic() + timeout
    geometry = None
    while time.monotonic() < deadline:
        geometry = window_geometry(window)
        if geometry == expected:
            return geometry
        time.sleep(0.05)
    return geometry


class FloatingPlayer(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.manager = WindowManager()
        xdotool("mousemove", "640", "300")

    def tearDown(self):
        self.manager.stop()
        self.home.remove()

    def run_with_player(self, script, drive, picks=()):
        """Runs `script` in the page (its first dialog answered with `picks`),
        calls drive(its window) once the floating player is shown, and gives
        the script's result."""
        with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
            file.write(script)
            path = file.name
        command = [BINARY, "--run-script", path]
        for pick in picks:
            command += ["--pick", pick]
        process = subprocess.Popen(command, env=self.home.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
        try:
            windows = find_windows(PLAYER_TITLE, timeout=WAIT, pid=process.pid)
            self.assertTrue(windows, "the floating player never appeared")
            drive(windows[0])
            out, err = process.communicate(timeout=SCRIPT_TIMEOUT)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
            os.unlink(path)
        self.assertEqual(process.returncode, 0, err)
        return json.loads([line for line in out.splitlines() if line.strip()][-1])

    def test_pointer_clicks_on_the_floating_player_reach_the_page(self):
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

        def drive(window):
            geometries["collapsed"] = wait_for_geometry(window, BOTTOM_COLLAPSED)
            state = subprocess.run(["xprop", "-id", window, "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_DESKTOP"],
                                   capture_output=True, text=True).stdout
            geometries["state"] = state
            # Onto the cover: the floating player widens; then press previous, play and next.
            xdotool("mousemove", "614", "760")
            geometries["expanded"] = wait_for_geometry(window, BOTTOM_EXPANDED)
            for x in (460 + 228 + 20, 460 + 268 + 20, 460 + 308 + 20):
                xdotool("mousemove", str(x), "760")
                time.sleep(0.1)
                xdotool("click", "1")
                time.sleep(0.2)

        seen = self.run_with_player(script, drive)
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

        def drive(window):
            self.assertEqual(wait_for_geometry(window, BOTTOM_COLLAPSED), BOTTOM_COLLAPSED)
            pid = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True).stdout.strip()
            mains = [w for w in find_windows("Orvina", timeout=WAIT) if subprocess.run(
                ["xdotool", "getwindowpid", w], capture_output=True, text=True).stdout.strip() == pid]
            self.assertTrue(mains, "no main window")
            xdotool("windowminimize", "--sync", mains[0])
            restored["minimised"] = not find_windows("Orvina", timeout=1)
            xdotool("mousemove", "614", "760")
            wait_for_geometry(window, BOTTOM_EXPANDED)
            # The window grew about its centre, so the cover moved left with its left end.
            xdotool("mousemove", str(460 + 30), "760")
            time.sleep(0.1)
            xdotool("click", "1")
            restored["visible"] = bool(find_windows("Orvina", timeout=WAIT))

        value = self.run_with_player(script, drive)
        self.assertTrue(restored["minimised"])
        self.assertTrue(restored["visible"])
        self.assertEqual(value["seen"], [])

    def test_the_floating_player_keeps_clear_of_title_bar_buttons_and_hides_while_a_dialog_is_open(self):
        script = """
        const seen = [];
        window.orvina.on("orvina:notch", (action) => seen.push(action));
        const until = async (test) => {
          const deadline = Date.now() + 60000;
          while (!test() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        };
        await new Promise((r) => setTimeout(r, 500));
        await window.orvina.Desktop.DisplayNotch(true, "top", "abcdefghijk", "Song", "Artist", false);
        // The test presses play once it has looked at the placement, and again once the dialog has gone.
        await until(() => seen.length >= 1);
        const counts = await window.orvina.Desktop.Import();
        await until(() => seen.length >= 2);
        return { counts, seen };
        """
        checks = {}

        def press_play(window):
            x, y, _, _ = window_geometry(window)
            xdotool("mousemove", str(x + 80), str(y + 30))
            time.sleep(0.2)
            xdotool("click", "1")

        def covered(window, main):
            """The main window's title-bar buttons under the player's wide
            form, and its title's middle under the collapsed one."""
            frame, title = frame_of(main)
            x, y, width, height = window_geometry(window)
            # The wide form grows about the same centre.
            wide = (x + width // 2 - 180, y, 360, height)
            buttons = [(frame[0], frame[1], 160, title), (frame[0] + frame[2] - 160, frame[1], 160, title)]
            middle = (frame[0] + (frame[2] - 320) // 2, frame[1], 320, title)
            return [area for area in buttons if overlaps(wide, area)], overlaps((x, y, width, height), middle)

        def drive(window):
            pid = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True).stdout.strip()
            mains = [w for w in find_windows("Orvina", timeout=WAIT) if subprocess.run(
                ["xdotool", "getwindowpid", w], capture_output=True, text=True).stdout.strip() == pid]
            self.assertTrue(mains, "no main window")
            # The window at its first size (1190 wide) at the top left leaves
            # no room for the wide form between its buttons and its title:
            # the collapsed player keeps off the title, the wide one off the buttons.
            xdotool("windowmove", "--sync", mains[0], "0", "0")
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline and covered(window, mains[0]) != ([], False):
                time.sleep(0.1)
            checks["first size"] = (window_geometry(window)[1:], covered(window, mains[0]))
            before = window_geometry(window)[0]
            # A 700-wide window at the top left: its right title-bar buttons
            # lie under the centred floating player's wide form.
            xdotool("windowsize", "--sync", mains[0], "700", "500")
            deadline = time.monotonic() + WAIT
            while time.monotonic() < deadline and window_geometry(window)[0] == before:
                time.sleep(0.1)
            frame, title = frame_of(mains[0])
            x, y, width, height = window_geometry(window)
            checks["title"] = title
            checks["player"] = (x, y, width, height)
            # The wide form grows about the same centre.
            wide = (x + width // 2 - 180, y, 360, height)
            buttons = [(frame[0], frame[1], 160, title), (frame[0] + frame[2] - 160, frame[1], 160, title)]
            checks["covers"] = [area for area in buttons if overlaps(wide, area)]
            press_play(window)

            dialogs = find_windows("Add music to Orvina", timeout=WAIT)
            self.assertTrue(dialogs, "the open dialog never appeared")
            checks["hidden"] = wait_until_hidden(PLAYER_TITLE)
            subprocess.run(["xdotool", "windowfocus", "--sync", dialogs[0]], check=True, timeout=10)
            xdotool("key", "Escape")
            shown = find_windows(PLAYER_TITLE, timeout=WAIT, pid=int(pid))
            checks["back"] = bool(shown)
            if shown:
                wait_for_geometry(shown[0], checks["player"])
                press_play(shown[0])

        value = self.run_with_player(script, drive)
        self.assertEqual(checks["first size"], ((10, 112, 60), ([], False)))
        self.assertGreater(checks["title"], 0, "openbox decorates the main window")
        self.assertEqual(checks["player"][1:], (10, 112, 60), "still at the top, at its size")
        self.assertNotEqual(checks["player"][0], TOP_COLLAPSED[0], "moved along the edge")
        self.assertEqual(checks["covers"], [], checks)
        self.assertTrue(checks["hidden"], "the floating player hides while the dialog is open")
        self.assertTrue(checks["back"], "the floating player comes back when the dialog closes")
        self.assertEqual(value, {"counts": {"added": 0, "duplicate": 0, "failed": 0}, "seen": ["play", "play"]})

    def test_the_floating_player_hides_while_each_of_the_pages_dialogs_is_open(self):
        # A song plays, so the page itself shows the floating player; each
        # dialog is opened by its own control and closed again. The page
        # names each step in its title and waits for F9, which the test
        # presses once it has seen the floating player hide or come back.
        song = os.path.join(self.home.path, "Tone.wav")
        write_tone(song, 60)
        script = """
        const $ = (id) => document.getElementById(id);
        const until = async (test) => {
          const deadline = Date.now() + 30000;
          while (!test() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
        };
        const answered = () => new Promise((resolve) => {
          const pressed = (event) => {
            if (event.key !== "F9") return;
            document.removeEventListener("keydown", pressed, true);
            resolve();
          };
          document.addEventListener("keydown", pressed, true);
        });
        const step = async (name) => {
          document.title = "step " + name;
          await answered();
        };
        const { state } = await import("/js/model/state.js");
        await until(() => state.libraryRead);
        $("nav-library").click();
        $("add-music").click();
        await until(() => document.querySelector("#tracks .track-row"));
        document.querySelector("#tracks .track-row .pick").click();
        await until(() => !$("audio").paused);
        await step("playing");
        const openers = [
          ["queue-dialog", () => $("show-queue").click()],
          ["settings", () => $("appearance").click()],
          ["playlist-editor", () => $("new-playlist").click()],
          ["remove-confirm", () => document.querySelector("#tracks .track-row .remove").click()],
        ];
        const opened = [];
        for (const [id, open] of openers) {
          open();
          opened.push($(id).open ? id : "");
          await step("open " + id);
          $(id).close();
          await step("closed " + id);
        }
        return { opened, playing: !$("audio").paused };
        """
        seen = []

        def drive(_player):
            mains = [w for w in find_windows("step playing", timeout=60) if visible_windows(PLAYER_TITLE)]
            self.assertTrue(mains, "the song never played with the floating player shown")
            main = mains[0]
            while len(seen) < 9:
                name = subprocess.run(["xdotool", "getwindowname", main], capture_output=True, text=True).stdout.strip()
                if not name.startswith("step ") or (seen and seen[-1][0] == name[5:]):
                    time.sleep(0.05)
                    continue
                step = name[5:]
                if step.startswith("open "):
                    shown = not wait_until_hidden(PLAYER_TITLE)
                else:
                    shown = bool(find_windows(PLAYER_TITLE, timeout=WAIT))
                seen.append((step, shown))
                subprocess.run(["xdotool", "windowfocus", "--sync", main], capture_output=True, timeout=10)
                xdotool("key", "F9")

        value = self.run_with_player(script, drive, picks=[song])
        dialogs = ["queue-dialog", "settings", "playlist-editor", "remove-confirm"]
        self.assertEqual(value, {"opened": dialogs, "playing": True})
        expected = [("playing", True)]
        for dialog in dialogs:
            expected += [(f"open {dialog}", False), (f"closed {dialog}", True)]
        self.assertEqual(seen, expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)

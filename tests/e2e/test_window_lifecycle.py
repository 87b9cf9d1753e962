"""The main window's life in the real app under Xvfb with openbox: a later
launch hands the running window its startup-notification id and brings it
forward; a window destroyed from outside (another client destroying it, or
its connection killed as xkill does) ends the process, after the page has
left and saved when it still can, so that the next launch starts afresh
instead of finding an instance without a window."""
import ctypes
import os
import subprocess
import time
import unittest

from orvina_app import BINARY, Home, WindowManager, find_windows, run_script, start_app, window_pid

MAIN_TITLE = "Orvina"
WAIT = 20
PLAIN_CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "plain_client.py")

# Writes a mark as the page leaves, then waits far longer than the test.
LEAVING_SCRIPT = """
window.addEventListener("pagehide", () => localStorage.setItem("lifecycle.left", "yes"));
localStorage.removeItem("lifecycle.left");
await new Promise((resolve) => setTimeout(resolve, 120000));
return "never destroyed";
"""
READ_MARK = 'return localStorage.getItem("lifecycle.left");'


def destroy_window(window):
    """Destroys an X window from this process, as another client may."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display")
    xlib.XDestroyWindow(display, int(window))
    xlib.XCloseDisplay(display)


def main_window(pid):
    windows = find_windows(MAIN_TITLE, timeout=WAIT, pid=pid)
    if not windows:
        raise AssertionError("the main window never appeared")
    return windows[0]


def active_window():
    found = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return found.stdout.strip()


def window_property(window, name):
    return subprocess.run(["xprop", "-id", window, name], capture_output=True, text=True).stdout.strip()


class WindowLifecycle(unittest.TestCase):
    def setUp(self):
        self.home = Home()
        self.manager = WindowManager()
        self.processes = []

    def tearDown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.communicate()
        self.manager.stop()
        self.home.remove()

    def start(self, arguments=(), env=None):
        process = start_app(self.home, env=env, arguments=arguments)
        self.processes.append(process)
        return process

    def start_leaving_script(self):
        path = os.path.join(self.home.path, "leaving.js")
        with open(path, "w") as file:
            file.write(LEAVING_SCRIPT)
        process = self.start(["--run-script", path])
        # The page must have run the script's first lines before the window goes.
        time.sleep(3)
        return process, main_window(process.pid)

    def assert_ends(self, process):
        try:
            _, err = process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.fail("the process stayed after its window had gone")
        return process.returncode, err

    def test_a_window_destroyed_by_another_client_lets_the_page_leave_and_ends_the_process(self):
        process, window = self.start_leaving_script()
        destroy_window(window)
        status, err = self.assert_ends(process)
        self.assertEqual(status, 0, err)
        self.assertNotIn("CRITICAL", err)
        # A new launch starts on its own (no instance is left to hand over to)
        # and finds what the page saved as it left.
        self.assertEqual(run_script(self.home, READ_MARK).value(), "yes")

    def test_a_window_whose_connection_is_killed_ends_the_process(self):
        process, window = self.start_leaving_script()
        subprocess.run(["xdotool", "windowkill", window], check=True, timeout=10)
        self.assert_ends(process)
        self.assertIsNone(run_script(self.home, "return null;").value())

    def test_a_later_launch_hands_its_startup_id_and_brings_the_window_forward(self):
        process = self.start()
        window = main_window(process.pid)
        other = subprocess.Popen(["/usr/bin/python3", PLAIN_CLIENT, "Another application"],
                                 env=self.home.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(other)
        others = find_windows("Another application", timeout=WAIT)
        self.assertTrue(others, "the other application never showed")
        deadline = time.monotonic() + WAIT
        while active_window() != others[0] and time.monotonic() < deadline:
            subprocess.run(["xdotool", "windowactivate", others[0]], capture_output=True)
            time.sleep(0.3)
        self.assertEqual(active_window(), others[0])

        token = "orvina-test-launch-1_TIME0"
        later = subprocess.run([BINARY], env=self.home.env({"DESKTOP_STARTUP_ID": token}), capture_output=True,
                               text=True, timeout=WAIT)
        self.assertEqual(later.returncode, 0, later.stderr)
        deadline = time.monotonic() + WAIT
        while active_window() != window and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(active_window(), window, "the running window came forward")
        self.assertIn(f'"{token}"', window_property(window, "_NET_STARTUP_ID"))
        self.assertIsNone(process.poll(), "the running instance goes on")
        self.assertEqual(window_pid(window), process.pid)


if __name__ == "__main__":
    unittest.main(verbosity=2)

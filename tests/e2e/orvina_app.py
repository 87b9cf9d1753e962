"""Helpers for the end-to-end suites: run the real Orvina binary with its own
home, configuration, data and cache folders on the test's X display.

What the suites share with the app benchmarks (the home, the window manager,
the process tree) lives in harness/app/; importing this module puts that
folder on the path, so the suites import those modules by name too
(`from process_tree import process_table`)."""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "harness", "app"))
from app_session import Home, WindowManager, close_window  # noqa: E402,F401

BINARY = os.environ.get("ORVINA_BINARY", "")
SOURCE_DIR = os.environ.get("ORVINA_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SCRIPT_TIMEOUT = 90
WINDOW_TIMEOUT = 30


class ScriptResult:
    def __init__(self, completed):
        self.returncode = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr

    def value(self):
        lines = [line for line in self.stdout.splitlines() if line.strip()]
        if self.returncode != 0 or not lines:
            raise AssertionError(f"script failed ({self.returncode}): {self.stderr}\n{self.stdout}")
        return json.loads(lines[-1])


def run_script(home, body, picks=(), env=None, timeout=SCRIPT_TIMEOUT):
    """Runs `body` as an async function in the real page; gives its result."""
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
        file.write(body)
        script_path = file.name
    try:
        command = [BINARY, "--run-script", script_path]
        for pick in picks:
            command += ["--pick", pick]
        completed = subprocess.run(command, env=home.env(env), capture_output=True, text=True, timeout=timeout)
        return ScriptResult(completed)
    finally:
        os.unlink(script_path)


def end_processes(processes):
    """Kills the apps still running and closes their pipes."""
    for process in processes:
        if process.poll() is None:
            process.kill()
            process.wait()
        process.stdout.close()
        process.stderr.close()


def start_app(home, env=None, arguments=()):
    return subprocess.Popen([BINARY, *arguments], env=home.env(env), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


def find_windows(name, timeout=WINDOW_TIMEOUT, pid=None):
    """Visible X windows whose title is exactly `name`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        command = ["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"]
        found = subprocess.run(command, capture_output=True, text=True)
        windows = found.stdout.split()
        if pid is not None:
            windows = [w for w in windows if window_pid(w) == pid]
        if windows:
            return windows
        time.sleep(0.2)
    return []


def answer_file_chooser(title, typed, first_keys=()):
    """Types `typed` into the location field of the GTK file chooser titled
    `title` and answers it with Return, as a listener at the keyboard would.
    `first_keys` are pressed before the field is opened. Open stays greyed
    until the chooser has listed its folder, which a loaded machine may take
    a while to do, so Return is pressed again while the dialog stays open."""
    window = find_windows(title, timeout=60)[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    time.sleep(0.5)
    # Without a window manager only the app keeps the dialog on the screen,
    # its location field and its buttons included.
    x, y, width, height = window_geometry(window)
    screen = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True).stdout.split()
    if x < 0 or y < 0 or x + width > int(screen[0]) or y + height > int(screen[1]):
        raise AssertionError(f"the file chooser ({width}x{height} at {x},{y}) does not fit the {'x'.join(screen)} screen")
    for key in first_keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=10)
        time.sleep(0.8)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"], check=True, timeout=10)
    time.sleep(0.3)
    subprocess.run(["xdotool", "type", "--delay", "20", typed], check=True, timeout=30)
    for _ in range(5):
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=10)
        deadline = time.monotonic() + 3
        while find_windows(title, timeout=0.1) and time.monotonic() < deadline:
            time.sleep(0.2)
        if not find_windows(title, timeout=0.1):
            return


def window_pid(window):
    found = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True)
    return int(found.stdout.strip()) if found.returncode == 0 and found.stdout.strip() else None


def window_geometry(window):
    found = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True,
                           check=True)
    values = dict(line.split("=", 1) for line in found.stdout.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def write_tone(path, seconds, rate=8000):
    """A mono 16-bit WAV of a quiet tone, long enough to seek in."""
    frames = bytearray()
    for i in range(int(seconds * rate)):
        frames += struct.pack("<h", int(3000 * ((i // 20) % 2 * 2 - 1)))
    header = b"RIFF" + struct.pack("<I", 36 + len(frames)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    header += b"data" + struct.pack("<I", len(frames))
    with open(path, "wb") as file:
        file.write(header + frames)

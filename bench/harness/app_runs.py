"""What the app benchmarks share: how a build starts (with a page script or
without), when its window shows, how it is stopped, a library of N songs for
it to open, and the load average to print beside the figures. The home, the
window manager and the process tree come from harness/app/, shared with the
end-to-end suites."""
import hashlib
import json
import os
import subprocess
import tempfile
import time


class Player:
    """How to start a player, find its window and give it a library."""

    def __init__(self, label, binary, orvina=True):
        self.label, self.binary, self.orvina = label, binary, orvina
        self.window_name = "^Orvina$" if orvina else "Audacious"
        # Builds before the home view's mark existed never set it; waiting for it there is pointless.
        self.marks = orvina and label != "before"

    def start(self, home, arguments=()):
        return subprocess.Popen([self.binary, *arguments], env=home.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)


def run_page_script(player, home, body):
    """Starts the app with a script; gives (process, script file). The caller waits for it."""
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as file:
        file.write(body)
    return player.start(home, ["--run-script", file.name]), file.name


def visible_window(pid, name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    for window in found.stdout.split():
        owner = subprocess.run(["xdotool", "getwindowpid", window], capture_output=True, text=True).stdout.strip()
        if owner and int(owner) == pid:
            return window
    return None


def wait_window(process, name, timeout=30):
    """Polls closely for the first visible window of `process`; gives it and the time it was seen."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        window = visible_window(process.pid, name)
        if window:
            return window, time.monotonic()
        if process.poll() is not None:
            break
        time.sleep(0.01)
    raise RuntimeError(f"no window named {name}")


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait()


def write_index(folder, size):
    """library.json with `size` tracks of ordinary lengths, as the library writes it."""
    os.makedirs(folder, mode=0o700, exist_ok=True)
    tracks = [{
        "id": hashlib.sha256(b"track %d" % number).hexdigest(),
        "title": "A song title number %d" % number,
        "artist": "Artist %d" % (number % 700),
        "album": "An album called %d" % (number % 2500),
        "ext": ".mp3",
        "art": "image/jpeg" if number % 3 == 0 else "",
    } for number in range(size)]
    with open(os.path.join(folder, "library.json"), "w") as file:
        file.write(json.dumps(tracks, indent=2, ensure_ascii=False))


def load_average():
    """The three load averages, as /proc/loadavg gives them."""
    with open("/proc/loadavg") as file:
        return " ".join(file.read().split()[:3])

"""What a run of the real app needs around it, for the end-to-end suites and
the app benchmarks alike: its own home with the XDG folders inside it, a
window manager on the display, and the close button of its window."""
import os
import shutil
import subprocess
import tempfile
import time


class Home:
    """A throw-away home folder with the XDG folders inside it."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="orvina-e2e-")
        self.config = os.path.join(self.path, "config")
        self.library = os.path.join(self.config, "Orvina Music")

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({
            "HOME": self.path,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": os.path.join(self.path, "data"),
            "XDG_CACHE_HOME": os.path.join(self.path, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.path, "runtime"),
            "NO_AT_BRIDGE": "1",
        })
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        if extra:
            env.update(extra)
        return env

    def processes(self):
        """Ids of the processes that run with this home: the app, and the web
        engine's processes, which outlive it by a moment and may still write
        the page's storage."""
        marker = b"\0HOME=" + self.path.encode() + b"\0"
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as file:
                    if marker in b"\0" + file.read():
                        found.append(int(entry))
            except OSError:
                continue
        return found

    def remove(self):
        """Removes the home once nothing runs with it any more, so that no
        late write brings part of it back."""
        deadline = time.monotonic() + 15
        while self.processes() and time.monotonic() < deadline:
            time.sleep(0.1)
        shutil.rmtree(self.path, ignore_errors=True)


class WindowManager:
    """openbox on the display, for runs that need window-manager actions."""

    def __init__(self):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        time.sleep(0.8)

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()


def close_window(window):
    """Asks the window to close as its close button would (WM_DELETE_WINDOW)."""
    subprocess.run(["wmctrl", "-i", "-c", hex(int(window))], check=True)

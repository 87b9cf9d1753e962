"""Wayland compositors without a layer shell, for the end-to-end suites:
weston and GNOME's mutter (on a session bus of its own), each nested in a
1280 × 800 window on the suite's X display (Xvfb), which gives them a seat
with a pointer and a keyboard (their headless backends have none, and GTK
complains without one), started by the tests in a runtime folder of its
own. Unlike sway (wayland_session.py) both run as root. Neither offers a
way to read the screen that the suites could use, so the suites read what
the app asks of the compositor instead, from the protocol log that
libwayland writes for WAYLAND_DEBUG=client."""
import glob
import os
import shutil
import subprocess
import tempfile
import time

START_TIMEOUT = 20
SOCKET = "wayland-orvina"


class Compositor:
    name = ""
    command = []

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix=f"orvina-{self.name}-")
        os.chmod(self.runtime, 0o700)
        self.log = tempfile.TemporaryFile()
        env = {"PATH": "/usr/bin:/bin", "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "DISPLAY": os.environ.get("DISPLAY", "")}
        if os.environ.get("XAUTHORITY"):
            env["XAUTHORITY"] = os.environ["XAUTHORITY"]
        self.process = subprocess.Popen(self.command, env=env, cwd=self.runtime, stdout=self.log, stderr=self.log,
                                        start_new_session=True)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline and not os.path.exists(os.path.join(self.runtime, SOCKET)):
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        if not os.path.exists(os.path.join(self.runtime, SOCKET)):
            self.stop()
            raise RuntimeError(f"{self.name} did not start:\n" + self.output())
        # mutter announces its socket before it answers on it.
        time.sleep(1)

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def client_env(self, base):
        env = dict(base)
        env.pop("DISPLAY", None)
        env.update({"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": SOCKET, "XDG_RUNTIME_DIR": self.runtime})
        return env

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 15)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, 9)
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Weston(Compositor):
    name = "weston"
    command = ["weston", "--backend=x11-backend.so", "--use-pixman", "--width=1280", "--height=800",
               f"--socket={SOCKET}", "--idle-time=0"]


class Mutter(Compositor):
    name = "mutter"
    command = ["dbus-run-session", "--", "mutter", "--nested", "--wayland", "--no-x11",
               f"--wayland-display={SOCKET}"]



"""A headless Wayland compositor for the end-to-end suites: Debian's sway on
wlroots' headless backend with software rendering, one 1280 × 800 output with
a plain green background, started by the tests themselves.

sway refuses to run as root, so under root (as on CI) it runs as the
unprivileged user nobody in a runtime folder owned by nobody; root's own
clients (the app, grim, swaymsg) may use that folder all the same. The
compositor moves and clicks its own cursor without any input device
(`swaymsg seat seat0 cursor …`), and grim reads the screen through the
compositor's screen-copy protocol, which shows the layer-shell surfaces that
sway's window tree leaves out."""
import glob
import json
import os
import pwd
import shutil
import subprocess
import tempfile
import time

OUTPUT_SIZE = (1280, 800)
BACKGROUND = (0x2A, 0x7F, 0x62)
START_TIMEOUT = 20
COMMAND_TIMEOUT = 10

CONFIG = """output HEADLESS-1 resolution {width}x{height} position 0 0 bg #{background} solid_color
focus_follows_mouse no
default_border none
"""


class Sway:
    def __init__(self):
        if not shutil.which("sway") or not shutil.which("grim"):
            raise RuntimeError("sway and grim are needed: scripts/deps.sh test installs them")
        self.runtime = tempfile.mkdtemp(prefix="orvina-sway-")
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as file:
            file.write(CONFIG.format(width=OUTPUT_SIZE[0], height=OUTPUT_SIZE[1],
                                     background="%02x%02x%02x" % BACKGROUND))
        environment = ["XDG_RUNTIME_DIR=" + self.runtime, "HOME=" + self.runtime, "WLR_BACKENDS=headless",
                       "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "PATH=/usr/bin:/bin"]
        command = ["env", "-i", *environment, "sway", "-c", config]
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            for path in (self.runtime, config):
                os.chown(path, nobody.pw_uid, nobody.pw_gid)
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *command]
        os.chmod(self.runtime, 0o700)
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline and not (self._socket() and self._ipc()):
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        if not (self._socket() and self._ipc()):
            self.stop()
            raise RuntimeError("sway did not start:\n" + self.output())

    def _socket(self):
        sockets = [path for path in glob.glob(os.path.join(self.runtime, "wayland-*")) if not path.endswith(".lock")]
        return sockets[0] if sockets else None

    def _ipc(self):
        sockets = glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock"))
        return sockets[0] if sockets else None

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def client_env(self, base):
        """`base` made to reach this compositor and no X display."""
        env = dict(base)
        env.pop("DISPLAY", None)
        env.update({"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": self._socket()})
        return env

    def swaymsg(self, *arguments):
        done = subprocess.run(["swaymsg", "-s", self._ipc(), *arguments], capture_output=True, text=True,
                              timeout=COMMAND_TIMEOUT)
        if done.returncode != 0:
            raise RuntimeError(f"swaymsg {' '.join(arguments)}: {done.stdout}{done.stderr}")
        return done.stdout

    def views(self):
        """The windows in sway's tree, as (title, app_id) pairs."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append((node.get("name"), node.get("app_id")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(self.swaymsg("-t", "get_tree")))
        return found

    def pointer(self, x, y):
        self.swaymsg("seat", "seat0", "cursor", "set", str(x), str(y))

    def click(self):
        self.swaymsg("seat", "seat0", "cursor", "press", "button1")
        self.swaymsg("seat", "seat0", "cursor", "release", "button1")

    def screenshot(self):
        """The output as (width, height, RGB bytes)."""
        env = {"WAYLAND_DISPLAY": self._socket(), "XDG_RUNTIME_DIR": self.runtime}
        done = subprocess.run(["grim", "-t", "ppm", "-"], capture_output=True, env=env, timeout=COMMAND_TIMEOUT)
        if done.returncode != 0:
            raise RuntimeError("grim: " + done.stderr.decode(errors="replace"))
        return parse_ppm(done.stdout)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=COMMAND_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def parse_ppm(data):
    """A binary PPM (P6, 8 bits) as (width, height, RGB bytes)."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        start = position
        while not data[position:position + 1].isspace():
            position += 1
        fields.append(data[start:position])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position + 1:position + 1 + width * height * 3]


def foreground_box(width, height, pixels, background=BACKGROUND):
    """The smallest rectangle (x, y, width, height) holding every pixel that
    is not the background's colour, or None when there is none. The
    background is one solid colour, so a row equal to it is skipped whole."""
    plain = bytes(background)
    plain_row = plain * width
    left, top, right, bottom = width, height, -1, -1
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        if row == plain_row:
            continue
        columns = [x for x in range(width) if row[3 * x:3 * x + 3] != plain]
        left, right = min(left, columns[0]), max(right, columns[-1])
        top, bottom = min(top, y), max(bottom, y)
    if right < 0:
        return None
    return (left, top, right - left + 1, bottom - top + 1)

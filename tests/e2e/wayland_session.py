"""A headless Wayland compositor for the end-to-end suites: Debian's sway on
wlroots' headless backend with software rendering, one 1280 × 800 output with
a plain green background, started by the tests themselves.

sway refuses to run as root, so under root (as on CI) it runs as the
unprivileged user nobody in a runtime folder owned by nobody; root's own
clients (the app, grim, swaymsg) may use that folder all the same. The
compositor moves and clicks its own cursor (`swaymsg seat seat0 cursor …`),
and grim reads the screen through the compositor's screen-copy protocol,
which shows the layer-shell surfaces that sway's window tree leaves out.

A seat without any input device has no pointer for its clients: sway offers
them no wl_pointer, so its cursor commands move a cursor no window hears of.
The session therefore gives seat0 one pointer, made through the compositor's
virtual-pointer protocol (wlroots' zwlr_virtual_pointer_manager_v1), the way
remote-input tools do; sway's own cursor then moves and clicks as it would
with a mouse, and the clients see enter, motion and button events. sway draws
that cursor into the output, where the screenshots would see it, so its
cursor theme is one blank, fully transparent arrow."""
import glob
import json
import os
import pwd
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

OUTPUT_SIZE = (1280, 800)
BACKGROUND = (0x2A, 0x7F, 0x62)
START_TIMEOUT = 20
COMMAND_TIMEOUT = 10

CONFIG = """output HEADLESS-1 resolution {width}x{height} position 0 0 bg #{background} solid_color
focus_follows_mouse no
focus_on_window_activation focus
default_border none
seat seat0 xcursor_theme orvina-blank 24
"""
BLANK_CURSOR_THEME = "orvina-blank"


class Sway:
    def __init__(self):
        if not shutil.which("sway") or not shutil.which("grim"):
            raise RuntimeError("sway and grim are needed: scripts/deps.sh test installs them")
        self.runtime = tempfile.mkdtemp(prefix="orvina-sway-")
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as file:
            file.write(CONFIG.format(width=OUTPUT_SIZE[0], height=OUTPUT_SIZE[1],
                                     background="%02x%02x%02x" % BACKGROUND))
        icons = os.path.join(self.runtime, "icons")
        write_blank_cursor_theme(icons)
        environment = ["XDG_RUNTIME_DIR=" + self.runtime, "HOME=" + self.runtime, "WLR_BACKENDS=headless",
                       "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "XCURSOR_PATH=" + icons,
                       "PATH=/usr/bin:/bin"]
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
        try:
            self.virtual_pointer = VirtualPointer(self._socket())
        except Exception as error:
            self.stop()
            raise RuntimeError(f"no pointer for seat0: {error}")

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

    def focused_view(self):
        """The title of the window that has the focus, or None."""
        def walk(node):
            if node.get("focused") and node.get("type") in ("con", "floating_con"):
                return node.get("name")
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found is not None:
                    return found
            return None

        return walk(json.loads(self.swaymsg("-t", "get_tree")))

    def activation_token(self):
        return activation_token(self._socket())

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
        if getattr(self, "virtual_pointer", None):
            self.virtual_pointer.close()
            self.virtual_pointer = None
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=COMMAND_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.runtime, ignore_errors=True)


def write_blank_cursor_theme(icons):
    """A cursor theme whose pointer (left_ptr, the one sway shows over its
    background) is one transparent pixel: an Xcursor file with one image."""
    cursors = os.path.join(icons, BLANK_CURSOR_THEME, "cursors")
    os.makedirs(cursors)
    image_type, size = 0xFFFD0002, 24
    header = struct.pack("<4sIII", b"Xcur", 16, 0x10000, 1)
    toc = struct.pack("<III", image_type, size, 16 + 12)
    # Chunk header (36 bytes), width, height, hot spot, delay, one ARGB pixel.
    image = struct.pack("<IIIIIIIIII", 36, image_type, size, 1, 1, 1, 0, 0, 0, 0)
    for name in ("left_ptr", "default"):
        with open(os.path.join(cursors, name), "wb") as file:
            file.write(header + toc + image)


class WireClient:
    """A minimal Wayland client speaking the wire format itself (wl_display,
    wl_registry, wl_callback and whatever its subclass binds), so that no
    Wayland binding for Python is needed."""

    def __init__(self, path):
        self.connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.connection.settimeout(COMMAND_TIMEOUT)
        self.connection.connect(path)
        self.buffer = b""
        self.next_id = 2
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.globals = {}
        for sender, opcode, body in self._until_synced():
            if sender == self.registry and opcode == 0:  # wl_registry.global
                name = struct.unpack("<I", body[:4])[0]
                self.globals[_take_string(body[4:])[0]] = name
        self.reader = None

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def _send(self, sender, opcode, body):
        self.connection.sendall(struct.pack("<II", sender, (8 + len(body)) << 16 | opcode) + body)

    def _bind(self, registry, name, interface, version):
        new = self._new_id()
        self._send(registry, 0, struct.pack("<I", name) + _string(interface) + struct.pack("<II", version, new))
        return new

    def _until_synced(self):
        """The events up to the answer of a wl_display.sync sent now."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))
        while True:
            sender, opcode, body = self._event()
            if sender == 1 and opcode == 0:  # wl_display.error
                raise RuntimeError("Wayland protocol error: " + _take_string(body[8:])[0])
            if sender == callback:
                return
            yield sender, opcode, body

    def _event(self):
        while True:
            if len(self.buffer) >= 8:
                sender, word = struct.unpack("<II", self.buffer[:8])
                size = word >> 16
                if len(self.buffer) >= size:
                    body, self.buffer = self.buffer[8:size], self.buffer[size:]
                    return sender, word & 0xFFFF, body
            data = self.connection.recv(4096)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self.buffer += data

    def _drain(self):
        self.connection.settimeout(None)
        try:
            while self.connection.recv(4096):
                pass
        except OSError:
            pass

    def close(self):
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.connection.close()
        if self.reader:
            self.reader.join(timeout=COMMAND_TIMEOUT)


class VirtualPointer(WireClient):
    """A pointer device on the compositor's default seat, alive while this
    connection is (wl_seat and the virtual-pointer manager)."""

    def __init__(self, path):
        super().__init__(path)
        manager_name = self.globals.get("zwlr_virtual_pointer_manager_v1")
        seat_name = self.globals.get("wl_seat")
        if manager_name is None or seat_name is None:
            self.close()
            raise RuntimeError("the compositor offers no virtual pointer")
        seat = self._bind(self.registry, seat_name, "wl_seat", 1)
        manager = self._bind(self.registry, manager_name, "zwlr_virtual_pointer_manager_v1", 1)
        pointer = self._new_id()
        self._send(manager, 0, struct.pack("<II", seat, pointer))  # create_virtual_pointer
        for _ in self._until_synced():
            pass
        # The compositor's later events to this client (the seat's
        # capabilities, outputs) are read and dropped, so that they never fill
        # the connection.
        self.reader = threading.Thread(target=self._drain, daemon=True)
        self.reader.start()


def activation_token(path):
    """A fresh xdg-activation token from the compositor, as a launcher asks
    for one before it starts an application: neither seat nor surface, so
    that it is the compositor's policy alone that decides what it is worth."""
    client = WireClient(path)
    try:
        name = client.globals.get("xdg_activation_v1")
        if name is None:
            raise RuntimeError("the compositor offers no xdg-activation")
        activation = client._bind(client.registry, name, "xdg_activation_v1", 1)
        token = client._new_id()
        client._send(activation, 1, struct.pack("<I", token))  # get_activation_token
        client._send(token, 3, b"")  # commit
        for sender, opcode, body in client._until_synced():
            if sender == token and opcode == 0:  # done
                return _take_string(body)[0]
        raise RuntimeError("the compositor gave no token")
    finally:
        client.close()


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


def _take_string(body):
    """A string argument at the start of `body`, and what follows it."""
    length = struct.unpack("<I", body[:4])[0]
    end = 4 + length + (-length % 4)
    return body[4:4 + length - 1].decode(), body[end:]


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


def foreground_box(width, height, pixels, background=BACKGROUND, others=()):
    """The smallest rectangle (x, y, width, height) holding every pixel that
    is neither the background's colour nor one of `others` (the plain
    colours of other clients), or None when there is none. A row of one
    such colour is skipped whole."""
    plains = [bytes(colour) for colour in (background, *others)]
    plain_rows = {plain * width for plain in plains}
    left, top, right, bottom = width, height, -1, -1
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        if row in plain_rows:
            continue
        columns = [x for x in range(width) if row[3 * x:3 * x + 3] not in plains]
        if not columns:
            continue
        left, right = min(left, columns[0]), max(right, columns[-1])
        top, bottom = min(top, y), max(bottom, y)
    if right < 0:
        return None
    return (left, top, right - left + 1, bottom - top + 1)

"""A stand-in for the Audius network on this machine, for the end-to-end
suites: an API host and several storage-node hosts, all names that resolve
to loopback inside a private mount and network namespace (a hosts file bound
over /etc/hosts, the test authority added to the system's certificate bundle,
so that the web view and the host trust them alike), one HTTPS server on
127.0.0.1:443 answering for all of them by the Host header. One node's name
resolves to 127.0.0.2, where nothing listens: a node that is down.

Answers follow the API's real shape: full track objects with `user`,
`artwork` and `stream` whose `mirrors` are host origins, `access`,
`is_stream_gated`, `stream_conditions`, `preview` ({url, mirrors}),
`is_streamable`, `is_delete`."""
import ctypes
import json
import os
import subprocess
import tempfile
import threading
import urllib.parse

API = "api.audius.example"
UP = "cn1.bdnodes.example"                   # holds covers and streams
DOWN = "audius-creator-7.theblueprint.example"  # resolves where nothing listens
HOP = "cn3.mainnet.audiusindex.example"      # the node a second redirect hands on to
PREVIEWS = "audius-content-4.figment.example"
STORE_ALL = "v.monophonic.example"
HOSTS = [API, UP, DOWN, HOP, PREVIEWS, STORE_ALL]

CLONE_NEWNS = 0x00020000
CLONE_NEWNET = 0x40000000


def enter_private_network():
    """Moves this process (and every child) into its own mount and network
    namespaces with loopback up. Gives why it could not, or "": then this
    process is still on the machine's own network, as before the call."""
    if os.geteuid() != 0:
        return "the stand-in network needs root for its namespaces"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return "unshare: " + os.strerror(ctypes.get_errno())
    # A mount namespace in which nothing was mounted yet changes nothing.
    refused = make_mounts_private()
    if refused:
        return refused
    machines = os.open("/proc/self/ns/net", os.O_RDONLY | os.O_CLOEXEC)
    try:
        if libc.unshare(CLONE_NEWNET) != 0:
            return "unshare: " + os.strerror(ctypes.get_errno())
        # GLib's resolver wants a second loopback address before it answers
        # for names of the hosts file, and the web view counts itself offline
        # without a default route.
        refused = run_all([["ip", "link", "set", "lo", "up"], ["ip", "addr", "add", "127.0.0.2/8", "dev", "lo"],
                           ["ip", "route", "add", "default", "dev", "lo"]])
        if refused and libc.setns(machines, CLONE_NEWNET) != 0:
            raise OSError(ctypes.get_errno(), "cannot go back to the machine's network after " + refused)
        return refused
    finally:
        os.close(machines)


def make_mounts_private():
    """Makes the mounts of this process's namespace private, so that what the
    suite binds over system files never reaches the machine's own namespace.
    Gives why it could not, or ""."""
    if run_all([["mount", "--make-rprivate", "/"]]) == "":
        return ""
    # In a chroot "/" is no mount point, and the mount that holds it is out of
    # reach. A copy of the whole tree is bound on a private file system of its
    # own, made private in turn, and this process moves into it.
    if not os.path.ismount("/dev/shm"):
        return "/ is no mount point (a chroot?) and there is no /dev/shm to hold a private copy of it"
    copy = "/dev/shm/orvina-root"
    refused = run_all([["mount", "--make-private", "/dev/shm"], ["mount", "-t", "tmpfs", "orvina-root", "/dev/shm"],
                       ["mkdir", copy], ["mount", "--rbind", "/", copy], ["mount", "--make-rprivate", copy],
                       # Inside the copy /dev/shm is the machine's again.
                       ["umount", copy + "/dev/shm"]])
    if refused:
        return refused
    here = os.getcwd()
    os.chroot(copy)
    os.chdir(here)
    return ""


def run_all(commands):
    """Runs the commands in order until one fails; gives its words, or ""."""
    for command in commands:
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0:
            return " ".join(command) + ": " + done.stderr.strip()
    return ""


def bind_names_and_authority(folder, authority):
    """The hosts file naming every stand-in host, and the system bundle with
    the test authority added, bound over the machine's own."""
    hosts = os.path.join(folder, "hosts")
    with open(hosts, "w") as file:
        file.write("127.0.0.1 localhost\n::1 localhost\n")
        for host in HOSTS:
            file.write("%s %s\n" % ("127.0.0.2" if host == DOWN else "127.0.0.1", host))
    bundle = os.path.join(folder, "bundle.pem")
    with open("/etc/ssl/certs/ca-certificates.crt") as system, open(authority) as test, open(bundle, "w") as out:
        out.write(system.read() + "\n" + test.read())
    for source, target in ((hosts, "/etc/hosts"), (bundle, "/etc/ssl/certs/ca-certificates.crt")):
        subprocess.run(["mount", "--bind", source, target], check=True)


def certificate_names():
    return ["DNS:" + host for host in HOSTS] + ["DNS:localhost", "IP:127.0.0.1"]


COVER = "baeaaaiqsebhj4ooxpbpyq6oo6xiv7nqc4g4fzfgx7d7cxaq6bhc6g%04d"


def cover_id(number):
    return COVER % number


def artwork(number, host, mirrors):
    path = "/content/%s/%%s.jpg" % cover_id(number)
    return {size: "https://%s%s" % (host, path % size) for size in ("150x150", "480x480", "1000x1000")} | {
        "mirrors": ["https://" + mirror for mirror in mirrors]}


def media(host, cid, mirrors, title):
    query = urllib.parse.urlencode({"id3": "true", "id3_title": title, "signature": json.dumps({"data": cid})})
    return {"url": "https://%s/tracks/cidstream/%s?%s" % (host, cid, query), "mirrors": ["https://" + m for m in mirrors]}


def user(user_id, name, handle):
    return {"id": user_id, "name": name, "handle": handle, "is_verified": False, "is_deactivated": False,
            "is_available": True, "follower_count": 12, "track_count": 3, "profile_picture": None}


LUNAR = user("nlGNe", "Lunar Tides", "lunartides")
KAI = user("7eP5n", "Kai Mara", "kaimara")
RHYME = user("aNzoj", "Rhyme Cell", "rhymecell")


def track(track_id, title, owner, cover=None, stream=None, **fields):
    """A full open track; `fields` replace any of its keys."""
    value = {
        "track_id": abs(hash(track_id)) % 100000, "id": track_id, "title": title, "description": None,
        "genre": "Electronic", "mood": None, "tags": None, "duration": 6, "play_count": None,
        "permalink": "/%s/%s" % (owner["handle"], title.lower().replace(" ", "-")),
        "track_cid": "cid" + track_id, "preview_cid": None, "is_delete": False, "is_available": True,
        "is_streamable": True, "is_stream_gated": False, "stream_conditions": None, "user_id": owner["id"],
        "user": owner, "artwork": cover, "stream": stream or media(UP, "cid" + track_id, [HOP], title),
        "download": None, "preview": None, "access": {"stream": True, "download": False}, "remix_of": {"tracks": []},
    }
    value.update(fields)
    return value


def gated(track_id, title, owner, cover, preview):
    return track(track_id, title, owner, cover, is_stream_gated=True, stream=None, preview=preview,
                 stream_conditions={"usdc_purchase": {"price": 199, "splits": []}},
                 preview_cid="prev" + track_id, access={"stream": False, "download": False})


# The trending songs: a stream on a node that is down (its mirror plays), a
# cover on that node (its mirror shows it), a stream handed on by a second
# redirect, a gated song with a preview and one without, a deleted one.
NIGHT = track("Night1", "Night Drive", LUNAR, artwork(1, UP, [HOP]), media(DOWN, "cidNight1", [HOP], "Night Drive"))
HOPPING = track("Hop1", "Second Hop", KAI, artwork(2, DOWN, [STORE_ALL]), media(UP, "hop-cidHop1", [DOWN], "Second Hop"))
PREVIEW = gated("Paid1", "Supporters Only", KAI, artwork(3, STORE_ALL, [UP]),
                media(PREVIEWS, "prevPaid1", [STORE_ALL], "Supporters Only"))
FOLLOWERS = gated("Follow1", "Followers Get It First", RHYME, None, None)
DELETED = track("Gone1", "Old Demo", RHYME, artwork(4, UP, []), is_delete=True, is_streamable=False)
RHYMES = track("Rhyme1", "Rhyme Time", RHYME, artwork(5, HOP, [UP]))
TRENDING = [NIGHT, HOPPING, PREVIEW, FOLLOWERS, DELETED, RHYMES]

ARTIST_SONGS = {
    "nlGNe": [NIGHT] + [track("Lunar%d" % n, "Lunar Song %d" % n, LUNAR, artwork(10 + n, UP, [HOP])) for n in range(1, 5)],
    "aNzoj": [RHYMES, track("Rhyme2", "Rhyme Two", RHYME, artwork(20, HOP, [])), FOLLOWERS],
    "7eP5n": [HOPPING, PREVIEW],
}
RELATED = {"nlGNe": [RHYME, user("Bb3Qe", "Closed", "closed") | {"is_deactivated": True}]}
SEARCH = [track("Found%d" % n, "Night Found %d" % n, LUNAR if n % 2 else RHYME, artwork(30 + n, UP, [])) for n in range(40)]
BY_ID = {song["id"]: song for songs in [TRENDING, SEARCH, *ARTIST_SONGS.values()] for song in songs}


def make_mp3(folder, seconds, name):
    path = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=%d" % seconds,
                    "-ac", "1", "-b:a", "64k", path], check=True, stdin=subprocess.DEVNULL)
    with open(path, "rb") as file:
        return file.read()


class Network:
    """What the stand-in serves and what it was asked: `log` holds
    {"host", "path", "range", "agent"} per request; `busy` makes the API
    answer 429 with Retry-After."""

    def __init__(self, folder, jpeg):
        self.song = make_mp3(folder, 6, "song.mp3")
        self.preview = make_mp3(folder, 3, "preview.mp3")
        self.jpeg = jpeg
        self.log = []
        self.lock = threading.Lock()
        self.busy = False

    def record(self, entry):
        with self.lock:
            self.log.append(entry)

    def paths(self, host):
        with self.lock:
            return [entry["path"] for entry in self.log if entry["host"] == host]

    def answer(self, host, url):
        """(status, headers, body) for a request."""
        query = urllib.parse.parse_qs(url.query)
        if host == API:
            return self.api(url.path, query)
        if url.path.startswith("/content/"):
            return 200, {"Content-Type": "image/jpeg"}, self.jpeg
        if url.path.startswith("/tracks/cidstream/"):
            cid = url.path.rsplit("/", 1)[1]
            if cid.startswith("hop-") and "allow_unhealthy" not in query:
                # This node lacks the blob: a node that holds it, the query kept.
                target = "https://%s%s?%s&allow_unhealthy=true" % (HOP, url.path, url.query)
                return 302, {"Location": target}, b""
            return 200, {"Content-Type": "audio/mpeg"}, self.preview if cid.startswith("prev") else self.song
        return 404, {"Content-Type": "text/plain"}, b"blob not found"

    def api(self, path, query):
        def data(value):
            return 200, {"Content-Type": "application/json"}, json.dumps({"data": value}).encode()

        if self.busy:
            return 429, {"Content-Type": "application/json", "Retry-After": "30"}, \
                b'{"error":"Rate limit exceeded. Try again later."}'
        parts = path.split("/")
        if path == "/v1/tracks/trending":
            return data(TRENDING)
        if path == "/v1/tracks/search":
            offset = int(query.get("offset", ["0"])[0])
            limit = int(query.get("limit", ["10"])[0])
            text = query.get("query", [""])[0].lower()
            return data([song for song in SEARCH if text in song["title"].lower()][offset:offset + limit])
        if len(parts) == 5 and parts[1:3] == ["v1", "users"] and parts[4] == "tracks":
            return data(ARTIST_SONGS.get(parts[3], []))
        if len(parts) == 5 and parts[1:3] == ["v1", "users"] and parts[4] == "related":
            return data(RELATED.get(parts[3], []))
        if len(parts) == 5 and parts[1:3] == ["v1", "tracks"] and parts[4] == "stream":
            song = BY_ID.get(parts[3])
            if not song or not song["is_streamable"]:
                return 404, {"Content-Type": "application/json"}, b'{"error":"track not found"}'
            if not song["access"]["stream"]:
                return 403, {"Content-Type": "application/json"}, b'{"error":"track not streamable"}'
            return 302, {"Location": song["stream"]["url"]}, b""
        if len(parts) == 4 and parts[1:3] == ["v1", "tracks"]:
            song = BY_ID.get(parts[3])
            if not song:
                return 404, {"Content-Type": "application/json"}, b'{"error":"track not found"}'
            return data(song)
        return 404, {"Content-Type": "application/json"}, b'{"error":"no such route"}'


def handler_class(base):
    class NetworkHandler(base):
        protocol_version = "HTTP/1.1"

        def log_message(self, *arguments):
            pass

        def do_GET(self):
            network = self.server.network
            host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
            url = urllib.parse.urlsplit(self.path)
            network.record({"host": host, "path": self.path, "range": self.headers.get("Range"),
                            "agent": self.headers.get("User-Agent")})
            status, headers, body = network.answer(host, url)
            wanted = self.headers.get("Range", "")
            if status == 200 and headers.get("Content-Type") == "audio/mpeg" and wanted.startswith("bytes="):
                first, _, last = wanted[6:].partition("-")
                start = int(first) if first else max(0, len(body) - int(last))
                end = min(int(last), len(body) - 1) if first and last else len(body) - 1
                headers = dict(headers, **{"Content-Range": "bytes %d-%d/%d" % (start, end, len(body))})
                status, body = 206, body[start:end + 1]
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            if headers.get("Content-Type") == "audio/mpeg":
                self.send_header("Accept-Ranges", "bytes")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return NetworkHandler


def temporary_folder():
    return tempfile.mkdtemp(prefix="orvina-audius-network-")

"""Two roads for online audio into the web view, side by side: the audio
element fetching the HTTPS stream itself (the page's media policy admitting
any HTTPS host), and the stream fetched by a loopback server of the host
that hands it on over plain HTTP with byte ranges forwarded (the page's
policy kept to loopback). Each run starts a fresh WebKitGTK view on the
display, points an <audio> element at the stream and reports the time from
the load to the first "playing" event and the CPU time of the whole process
tree (the view's process and the web engine's, and this process, which runs
the stand-in node and the loopback server) over a fixed stretch of playback.
Each run is a process of its own.

The loopback server here is a small Python prototype: its CPU is an upper
bound of what a C++ one would cost, its time to first audio is the extra
hop's. Run it on a private display:

    harness/with-display.sh /usr/bin/python3 bench/app/stream_route_bench.py [rounds] [seconds]
"""
import http.server
import os
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import warnings

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

# run_javascript is the call this WebKit2 4.1 binding offers on Debian 12.
warnings.filterwarnings("ignore", category=DeprecationWarning)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "tls"))
from tls_server import TlsServer, make_certificates  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def ranged(handler, body, content_type="audio/mpeg"):
    wanted = handler.headers.get("Range", "")
    status, start, end = 200, 0, len(body) - 1
    if wanted.startswith("bytes="):
        first, _, last = wanted[6:].partition("-")
        start = int(first) if first else max(0, len(body) - int(last))
        end = min(int(last), len(body) - 1) if first and last else len(body) - 1
        status = 206
    handler.send_response(status)
    handler.send_header("Content-Type", content_type)
    handler.send_header("Accept-Ranges", "bytes")
    handler.send_header("Content-Length", str(end - start + 1))
    if status == 206:
        handler.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(body)))
    handler.end_headers()
    handler.wfile.write(body[start:end + 1])


class Node(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        ranged(self, self.server.song)


class Proxy(http.server.BaseHTTPRequestHandler):
    """GET /stream: the node's stream, its Range forwarded, streamed on in chunks."""
    protocol_version = "HTTP/1.1"

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        request = urllib.request.Request(self.server.upstream)
        if self.headers.get("Range"):
            request.add_header("Range", self.headers["Range"])
        try:
            upstream = urllib.request.urlopen(request, context=self.server.tls, timeout=10)
        except urllib.error.HTTPError as error:
            upstream = error
        self.send_response(upstream.status)
        for name in ("Content-Type", "Content-Length", "Content-Range", "Accept-Ranges"):
            if upstream.headers.get(name):
                self.send_header(name, upstream.headers[name])
        self.end_headers()
        try:
            while True:
                chunk = upstream.read(65536)
                if not chunk:
                    break
                self.wfile.write(chunk)
        except OSError:
            pass


def tree_ticks(root):
    """utime + stime of `root` and its descendants, in clock ticks."""
    children = {}
    stats = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as file:
                fields = file.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        pid, parent = int(entry), int(fields[1])
        children.setdefault(parent, []).append(pid)
        stats[pid] = int(fields[11]) + int(fields[12])
    total, pending = 0, [root]
    while pending:
        pid = pending.pop()
        total += stats.get(pid, 0)
        pending.extend(children.get(pid, []))
    return total


def one_run(address, certificate_path, seconds):
    """(ms to the first "playing", CPU ms over `seconds` of playback)."""
    from gi.repository import Gio
    with open(certificate_path) as file:
        certificate = Gio.TlsCertificate.new_from_pem(file.read(), -1)
    context = WebKit2.WebContext.new_ephemeral()
    context.allow_tls_certificate_for_host(certificate, "127.0.0.1")
    view = WebKit2.WebView.new_with_context(context)
    window = Gtk.Window()
    window.add(view)
    window.show_all()
    result = {}
    loop = GLib.MainLoop()

    def ready(_view, event):
        if event != WebKit2.LoadEvent.FINISHED:
            return
        result["start"] = time.monotonic()
        result["ticks"] = tree_ticks(os.getpid())
        view.run_javascript("document.getElementById('a').src = %r; document.getElementById('a').play();" % address,
                            None, None, None)
        GLib.timeout_add(20, poll)

    def poll():
        def answered(_view, outcome):
            value = view.run_javascript_finish(outcome).get_js_value().to_string()
            if value == "playing" and "playing" not in result:
                result["playing"] = time.monotonic()
                GLib.timeout_add(int(seconds * 1000), finish)
                return
            if "playing" not in result and time.monotonic() - result["start"] < 20:
                GLib.timeout_add(20, poll)
            elif "playing" not in result:
                loop.quit()
        view.run_javascript("window.__state || ''", None, answered)
        return False

    def finish():
        result["cpu"] = (tree_ticks(os.getpid()) - result["ticks"]) * 1000 / TICKS
        loop.quit()
        return False

    view.connect("load-changed", ready)
    page = ("<meta http-equiv='Content-Security-Policy' content=\"default-src 'none'; script-src 'unsafe-inline'; "
            "media-src https: http://127.0.0.1:*\"><audio id=a preload=auto></audio>"
            "<script>const a=document.getElementById('a');a.addEventListener('playing',()=>window.__state='playing');"
            "a.addEventListener('error',()=>window.__state='error');</script>")
    view.load_html(page, "https://bench.invalid/")
    loop.run()
    window.destroy()
    if "playing" not in result:
        raise RuntimeError("no audio from " + address)
    return (result["playing"] - result["start"]) * 1000, result["cpu"]


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    folder = tempfile.mkdtemp(prefix="orvina-stream-route-")
    make_certificates(folder)
    song = os.path.join(folder, "song.mp3")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=60",
                    "-ac", "2", "-b:a", "320k", song], check=True, stdin=subprocess.DEVNULL)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    node = TlsServer(Node, tls)
    with open(song, "rb") as file:
        node.song = file.read()
    threading.Thread(target=node.serve_forever, daemon=True).start()
    direct = "https://127.0.0.1:%d/song.mp3" % node.server_address[1]

    proxy = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Proxy)
    proxy.daemon_threads = True
    proxy.upstream = direct
    proxy.tls = ssl.create_default_context(cafile=os.path.join(folder, "ca.pem"))
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    routes = {"direct": direct, "loopback": "http://127.0.0.1:%d/stream" % proxy.server_address[1]}

    certificate = os.path.join(folder, "server.pem")
    figures = {name: {"first": [], "cpu": []} for name in routes}
    names = list(routes)
    for round_index in range(rounds):
        order = names[round_index % 2:] + names[:round_index % 2]
        for name in order:
            before = os.times()
            done = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", routes[name], certificate,
                                   str(seconds)], capture_output=True, text=True, check=True)
            after = os.times()
            first, cpu = (float(part) for part in done.stdout.split()[-2:])
            own = (after.user - before.user + after.system - before.system) * 1000
            figures[name]["first"].append(first)
            figures[name]["cpu"].append(cpu + own)
    with open("/proc/loadavg") as file:
        load = file.read().split()[:3]
    print("load average:", " ".join(load))
    print("%-9s %22s %28s" % ("route", "first audio (ms, median)", "CPU over %gs of play (ms, median)" % seconds))
    for name in names:
        print("%-9s %22.0f %28.0f" % (name, statistics.median(figures[name]["first"]), statistics.median(figures[name]["cpu"])))
    node.shutdown()
    proxy.shutdown()


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--one":
        print("%.1f %.1f" % one_run(sys.argv[2], sys.argv[3], float(sys.argv[4])))
    else:
        main()

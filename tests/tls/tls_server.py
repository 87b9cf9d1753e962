#!/usr/bin/python3
"""A scripted HTTPS server on 127.0.0.1 for the catalogue and artwork suites.

It makes a throw-away certificate authority and a server certificate (for
127.0.0.1 and the artwork hosts) in --dir, prints "ready PORT" and serves until
it is killed. Each request is appended to DIR/requests.log as one JSON line
before it is answered. The path chooses the behaviour:

  /body/NAME/...        200 with the bytes of DIR/bodies/NAME
  /status/CODE/...      that status with a short body
  /redirect/N/REST      302 to /redirect/N-1/REST; at 0 the request goes on as /REST
  /goto?to=URL          302 to URL
  /long-redirect/N/...  302 whose Location is an address N bytes long
  /stall-answer/...     reads the request and never answers
  /stall-headers/...    sends the headers of a long body, then nothing
  /stall-body/...       sends the headers and 64 KiB of a long body, then nothing
  /endless/...          sends a body without end
"""

import argparse
import json
import os
import select
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STALL_SECONDS = 30
ENDLESS_SECONDS = 60
CERT_NAMES = [
    "IP:127.0.0.1", "DNS:localhost",
    "DNS:i.ytimg.com", "DNS:lh3.googleusercontent.com", "DNS:yt3.ggpht.com", "DNS:yt3.googleusercontent.com",
    "DNS:*.audius.co", "DNS:*.audius.org", "DNS:*.figment.io", "DNS:*.cultur3stake.com", "DNS:*.staked.cloud",
    "DNS:elsewhere.example", "DNS:cn1.example",
    "DNS:*.down.example", "DNS:*.up.example", "DNS:*.unlisted.example", "DNS:*.next-answer.example",
]


def make_certificates(folder, names=None):
    def openssl(*arguments):
        subprocess.run(["openssl", *arguments], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
            "-subj", "/CN=Orvina test authority",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *curve, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "server.ext"), "w") as extensions:
        extensions.write("subjectAltName=" + ",".join(names or CERT_NAMES) + "\n"
                         "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *arguments):
        pass

    def do_GET(self):
        self.server.log_request_line(self)
        self.route(self.path)

    def route(self, path):
        parsed = urllib.parse.urlsplit(path)
        parts = parsed.path.split("/")[1:]
        kind = parts[0] if parts else ""
        if kind == "redirect" and len(parts) >= 2:
            hops = int(parts[1])
            rest = "/".join(parts[2:])
            query = "?" + parsed.query if parsed.query else ""
            if hops > 0:
                return self.redirect("/redirect/%d/%s%s" % (hops - 1, rest, query))
            return self.route("/" + rest + query)
        if kind == "long-redirect" and len(parts) >= 2:
            return self.redirect("/" + "x" * (int(parts[1]) - 1))
        if kind == "goto":
            target = urllib.parse.parse_qs(parsed.query)["to"][0]
            return self.redirect(target)
        if kind == "body" and len(parts) >= 2:
            with open(os.path.join(self.server.folder, "bodies", parts[1]), "rb") as source:
                body = source.read()
            return self.answer(200, body, "image/png")
        if kind == "content":
            # A picture kept on some hosts and not on others: the body named
            # "host-" + the Host header's name, or 404 on a host without one.
            host = (self.headers.get("Host") or "").rsplit(":", 1)[0]
            path = os.path.join(self.server.folder, "bodies", "host-" + host)
            if not os.path.exists(path):
                return self.answer(404, b"blob not found", "text/plain")
            with open(path, "rb") as source:
                return self.answer(200, source.read(), "image/jpeg")
        if kind == "status" and len(parts) >= 2:
            code = int(parts[1])
            return self.answer(code, b"" if code in (204, 304) else b'{"items":[]}', "application/json")
        if kind == "stall-answer":
            return self.stall()
        if kind == "stall-headers":
            self.head(200, 1000000)
            return self.stall()
        if kind == "stall-body":
            self.head(200, 3000000)
            self.wfile.write(b"\0" * 65536)
            self.wfile.flush()
            return self.stall()
        if kind == "endless":
            return self.endless()
        self.answer(404, b"no such route", "text/plain")

    def head(self, code, length, content_type="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def answer(self, code, body, content_type):
        self.head(code, len(body), content_type)
        self.wfile.write(body)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def stall(self):
        """Holds the connection open until the client goes away or the stall ends."""
        self.wfile.flush()
        ends = time.monotonic() + STALL_SECONDS
        while time.monotonic() < ends:
            readable, _, _ = select.select([self.connection], [], [], 0.2)
            if readable:
                try:
                    if not self.connection.recv(1024):
                        return
                except (OSError, ssl.SSLError):
                    return

    def endless(self):
        self.head(200, None)
        chunk = b"\0" * 65536
        ends = time.monotonic() + ENDLESS_SECONDS
        try:
            while time.monotonic() < ends:
                self.wfile.write(chunk)
        except (OSError, ssl.SSLError):
            pass


class TlsServer(ThreadingHTTPServer):
    """HTTPS on 127.0.0.1 at a free port. The handshake happens on the
    connection's own thread, so a client that stalls in it never holds up the
    others."""

    daemon_threads = True
    handshake_timeout = STALL_SECONDS + 5

    def __init__(self, handler, context, address=("127.0.0.1", 0)):
        super().__init__(address, handler)
        self.context = context

    def finish_request(self, request, client_address):
        request.settimeout(self.handshake_timeout)
        try:
            wrapped = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        try:
            super().finish_request(wrapped, client_address)
        except (OSError, ssl.SSLError):
            pass
        finally:
            wrapped.close()


class Server(TlsServer):
    def __init__(self, folder, context):
        super().__init__(Handler, context)
        self.folder = folder
        self.log_lock = threading.Lock()

    def log_request_line(self, handler):
        record = {"path": handler.path, "headers": [[name, value] for name, value in handler.headers.items()]}
        with self.log_lock, open(os.path.join(self.folder, "requests.log"), "a") as log:
            log.write(json.dumps(record) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    arguments = parser.parse_args()
    os.makedirs(os.path.join(arguments.dir, "bodies"), exist_ok=True)
    make_certificates(arguments.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(arguments.dir, "server.pem"), os.path.join(arguments.dir, "server.key"))
    server = Server(arguments.dir, context)
    print("ready %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

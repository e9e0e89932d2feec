"""The world's HTTPS virtual-host server on 127.0.0.1:443.

One threaded server answers for every host of the world.  For each request
it picks, in this order: a report endpoint (POST /__report on any host), the
newest scripted route that matches (JSON files in <world>/routes/), a static
file of the host's site folder, else 404.  Every request and every TLS
handshake failure is logged as one JSON line in <world>/requests.jsonl, and
every report in <world>/reports.jsonl.

Routes are files so that tests in any language can script the server: see
README.md for their keys.
"""

import argparse
import base64
import http.server
import json
import mimetypes
import os
import posixpath
import socket
import ssl
import sys
import threading
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import worldlib  # noqa: E402  (for the deterministic package bytes)
from worldinit import HOSTS  # noqa: E402

# Request bodies are read whole; this bounds what a page or client can make
# the server hold.
MAX_REQUEST_BODY = 64 * 1024 * 1024
# A client that neither finishes its TLS handshake nor sends a request in
# this time is dropped, so stuck connections do not pile up threads.
IDLE_TIMEOUT_SECONDS = 60
CHUNK = 64 * 1024


class State:
    def __init__(self, world_dir, sites):
        self.world_dir = world_dir
        self.routes_dir = os.path.join(world_dir, "routes")
        os.makedirs(self.routes_dir, exist_ok=True)
        self.sites = sites  # host -> [folders], first wins
        self.lock = threading.Lock()
        self.seq = 0
        self.uses = {}  # route file name -> times used
        self.requests = open(os.path.join(world_dir, "requests.jsonl"), "a", buffering=1)
        self.reports = open(os.path.join(world_dir, "reports.jsonl"), "a", buffering=1)

    def log_request(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            self.requests.write(json.dumps(entry) + "\n")
            return self.seq

    def log_report(self, entry):
        with self.lock:
            self.reports.write(json.dumps(entry) + "\n")

    def match_route(self, host, method, path, query, headers):
        """The newest route file that matches and still has uses left."""
        try:
            names = sorted((n for n in os.listdir(self.routes_dir) if n.endswith(".json")),
                           reverse=True)
        except OSError:
            return None, None
        for name in names:
            try:
                with open(os.path.join(self.routes_dir, name)) as f:
                    route = json.load(f)
            except (OSError, ValueError):
                continue  # Being written or removed right now.
            if route.get("host", "*") not in ("*", host):
                continue
            if route.get("method") and route["method"].upper() != method:
                continue
            want = route.get("path", "/")
            if route.get("prefix"):
                if not path.startswith(want):
                    continue
            elif path != want:
                continue
            if "query" in route and route["query"] != query:
                continue
            unless = route.get("unless_header") or {}
            if unless and all(headers.get(k) == v for k, v in unless.items()):
                continue
            with self.lock:
                used = self.uses.get(name, 0)
                if "times" in route and used >= route["times"]:
                    continue
                self.uses[name] = used + 1
            return name, route
        return None, None

    def static_file(self, host, path):
        rel = posixpath.normpath(urllib.parse.unquote(path)).lstrip("/")
        if rel.startswith("..") or "\0" in rel:
            return None
        if rel == ".":
            rel = ""
        for root in self.sites.get(host, []):
            candidate = os.path.join(root, rel)
            if os.path.isdir(candidate):
                candidate = os.path.join(candidate, "index.html")
            if os.path.isfile(candidate):
                return candidate
        return None


def content_type_of(path):
    ctype, _ = mimetypes.guess_type(path)
    if ctype is None:
        return "application/octet-stream"
    if ctype.startswith("text/") or ctype in ("application/javascript", "application/json"):
        return ctype + "; charset=utf-8"
    return ctype


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuillonWorld/1"
    state: State = None

    def setup(self):
        self.request.settimeout(IDLE_TIMEOUT_SECONDS)
        try:
            self.request.do_handshake()
            self.tls_ok = True
        except (ssl.SSLError, OSError) as e:
            self.tls_ok = False
            self.state.log_request({
                "time": time.time(), "tls_error": str(e),
                "sni": getattr(self.request, "quillon_sni", None)})
        super().setup()

    def handle(self):
        if self.tls_ok:
            try:
                super().handle()
            except (ConnectionError, ssl.SSLError, socket.timeout):
                pass

    def log_message(self, *_):
        pass

    # Every method goes through the same dispatch.
    def do_GET(self):
        self.dispatch()
    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = do_GET

    def dispatch(self):
        arrived = time.time()
        host = (self.headers.get("Host") or "").rsplit(":", 1)[0].lower().rstrip(".")
        if host.startswith("["):
            host = self.headers.get("Host", "").lower()
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path or "/", url.query
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_REQUEST_BODY:
            self.send_error(413)
            return
        body = self.rfile.read(length) if length else b""

        if path == "/__report" and self.command in ("POST", "OPTIONS"):
            self.answer_report(arrived, host, body)
            return

        name, route = self.state.match_route(host, self.command, path, query, self.headers)
        static = None
        if route is None:
            static = self.state.static_file(host, path) if self.command in ("GET", "HEAD") else None
        status = (route.get("status", 302 if "redirect" in route else 200) if route
                  else 200 if static else 404)
        self.state.log_request({
            "time": arrived, "host": host, "sni": getattr(self.request, "quillon_sni", None),
            "method": self.command, "target": self.path, "path": path, "query": query,
            "headers": {k: v for k, v in self.headers.items()},
            "body_size": len(body),
            "body": body[:4096].decode("utf-8", "replace"),
            "route": name or ("static" if static else None), "status": status,
        })
        if route is not None:
            self.answer_route(route, status)
        elif static:
            self.answer_file(static, 200, {"Content-Type": content_type_of(static),
                                           "Cache-Control": "no-store"})
        else:
            self.answer_bytes(404, {"Content-Type": "text/plain; charset=utf-8"},
                              f"Not found on the test world: {host}{path}\n".encode())

    def answer_report(self, arrived, host, body):
        origin = self.headers.get("Origin")
        cors = {"Access-Control-Allow-Origin": origin or "*",
                "Access-Control-Allow-Methods": "POST",
                "Access-Control-Allow-Headers": "Content-Type"}
        if self.command == "POST":
            text = body.decode("utf-8", "replace")
            try:
                data = json.loads(text)
            except ValueError:
                data = text
            self.state.log_report({"time": arrived, "host": host, "origin": origin,
                                   "referer": self.headers.get("Referer"), "data": data})
        self.answer_bytes(204, cors, b"")

    def answer_bytes(self, status, headers, body):
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def answer_file(self, path, status, headers):
        size = os.path.getsize(path)
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command != "HEAD":
            with open(path, "rb") as f:
                while chunk := f.read(CHUNK):
                    self.wfile.write(chunk)

    def answer_route(self, route, status):
        if route.get("close_before_head"):
            self.abort()
            return
        if route.get("delay"):
            time.sleep(float(route["delay"]))

        headers = {}
        if "package" in route:
            pkg = route["package"]
            size, seed = int(pkg["size"]), str(pkg.get("seed", "quillon"))
            chunks = worldlib.package_chunks(size, seed)
            headers["Content-Type"] = "application/octet-stream"
        elif "file" in route:
            size = os.path.getsize(route["file"])
            chunks = _file_chunks(route["file"])
            headers["Content-Type"] = content_type_of(route["file"])
        else:
            if "json" in route:
                data = json.dumps(route["json"]).encode()
                headers["Content-Type"] = "application/json"
            elif "body_base64" in route:
                data = base64.b64decode(route["body_base64"])
                headers["Content-Type"] = "application/octet-stream"
            else:
                data = str(route.get("body", "")).encode()
                headers["Content-Type"] = ("text/html; charset=utf-8"
                                           if data.lstrip().startswith(b"<")
                                           else "text/plain; charset=utf-8")
            size, chunks = len(data), iter([data] if data else [])
        if "redirect" in route:
            headers["Location"] = route["redirect"]
        headers["Cache-Control"] = "no-store"
        headers.update(route.get("headers", {}))

        chunked = bool(route.get("chunked"))
        if chunked:
            # No length: the body comes in chunks, as from a server that
            # streams what it has not measured.
            headers["Transfer-Encoding"] = "chunked"
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, str(v))
        if not chunked and not any(k.lower() == "content-length" for k in headers):
            self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        self.wfile.flush()

        def write(piece):
            if chunked:
                piece = b"%x\r\n%s\r\n" % (len(piece), piece)
            self.wfile.write(piece)

        close_after = route.get("close_after")
        pause = route.get("delay_body") or {}
        pause_at = pause.get("after")
        rate = route.get("rate")
        sent = 0
        started = time.monotonic()
        for chunk in chunks:
            while chunk:
                piece = chunk
                limits = [n - sent for n in (close_after, pause_at) if n is not None and n > sent]
                if limits:
                    piece = chunk[:min(min(limits), len(chunk))]
                if close_after is not None and sent >= close_after:
                    self.abort()
                    return
                if pause_at is not None and sent >= pause_at:
                    time.sleep(float(pause.get("seconds", 0)))
                    pause_at = None
                    continue
                write(piece)
                sent += len(piece)
                chunk = chunk[len(piece):]
                if rate:
                    ahead = sent / float(rate) - (time.monotonic() - started)
                    if ahead > 0:
                        time.sleep(ahead)
        if close_after is not None and sent >= close_after:
            self.abort()
        elif chunked:
            self.wfile.write(b"0\r\n\r\n")

    def abort(self):
        """Ends the connection at once, without a TLS close notification,
        as a server or network failure would."""
        self.close_connection = True
        try:
            self.wfile.flush()
            self.request.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def _file_chunks(path):
    with open(path, "rb") as f:
        while chunk := f.read(CHUNK):
            yield chunk


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, addr, handler, context):
        self.context = context
        super().__init__(addr, handler)

    def get_request(self):
        sock, addr = self.socket.accept()
        # The handshake runs in the connection's own thread (Handler.setup),
        # so one slow client cannot hold up the others.
        return self.context.wrap_socket(sock, server_side=True,
                                        do_handshake_on_connect=False), addr


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--world-dir", required=True)
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--address", default="127.0.0.1")
    p.add_argument("--port", type=int, default=443)
    p.add_argument("--site", action="append", default=[])
    args = p.parse_args()

    sites = {}
    for spec in args.site:
        host, folder = spec.split("=", 1)
        sites.setdefault(host.lower(), []).append(os.path.abspath(folder))
    builtin = os.path.join(HERE, "sites")
    for host in os.listdir(builtin):
        if not host.startswith("_"):
            sites.setdefault(host, []).append(os.path.join(builtin, host))
    # Files every host serves, such as /world.js.
    for host in list(sites) + [h for h in HOSTS if h not in sites]:
        sites.setdefault(host, []).append(os.path.join(builtin, "_common"))

    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    ctx.set_alpn_protocols(["http/1.1"])

    def remember_sni(sock, name, _ctx):
        sock.quillon_sni = name
    ctx.sni_callback = remember_sni

    Handler.state = State(args.world_dir, sites)
    server = Server((args.address, args.port), Handler, ctx)
    print("ready", flush=True)
    server.serve_forever(poll_interval=0.5)


if __name__ == "__main__":
    main()

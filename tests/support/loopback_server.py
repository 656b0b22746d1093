#!/usr/bin/python3
"""HTTP server for the web request tests, bound to 127.0.0.1 only.

Usage: loopback_server.py <folder>
Writes the chosen port to <folder>/port and appends one JSON line per request to
<folder>/requests.jsonl (method, path, query, body, content type).

Routes: a file <folder>/routes/<name> answers /<name> with status 200 (or the number in
<folder>/routes/<name>.status) and the file's bytes. Built in: /stall (never answers),
/404, /tiny (4 bytes), /empty, /truncated (announces more than it sends), /redirect (302 to /ad),
/png?w=&h= (a grey PNG), /big?n= (n bytes).
"""
import json
import os
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

folder = sys.argv[1]
log_lock = threading.Lock()


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    row = b"\x00" + b"\x80\x80\x80" * width
    raw = zlib.compress(row * height, 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        parts = urllib.parse.urlsplit(self.path)
        entry = {
            "method": self.command,
            "path": parts.path,
            "query": parts.query,
            "body": body.decode("utf-8", "replace"),
            "contentType": self.headers.get("Content-Type", ""),
        }
        with log_lock:
            with open(os.path.join(folder, "requests.jsonl"), "a") as f:
                f.write(json.dumps(entry) + "\n")
        return parts

    def reply(self, status, body, content_type="application/octet-stream", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        parts = self.record(body)
        name = parts.path.lstrip("/")
        query = urllib.parse.parse_qs(parts.query)
        route = os.path.join(folder, "routes", name)

        if name and "/" not in name and os.path.isfile(route):
            status = 200
            if os.path.isfile(route + ".status"):
                status = int(open(route + ".status").read().strip())
            self.reply(status, open(route, "rb").read())
        elif name == "stall":
            time.sleep(60)
        elif name == "tiny":
            self.reply(200, b"\x89PNG")
        elif name == "empty":
            self.reply(200, b"")
        elif name == "truncated":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"{\"ad_public_id\": \"x")
            self.wfile.flush()
            self.close_connection = True
        elif name == "redirect":
            self.reply(302, b"", extra={"Location": "/ad"})
        elif name == "png":
            self.reply(200, png(int(query.get("w", ["1"])[0]), int(query.get("h", ["1"])[0])), "image/png")
        elif name == "big":
            self.reply(200, b"a" * int(query.get("n", ["0"])[0]))
        elif name == "view":
            self.reply(200, b"ok", "text/plain")
        else:
            self.reply(404, b"not found", "text/plain")

    do_GET = handle_any
    do_POST = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(os.path.join(folder, "port.tmp"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
server.serve_forever()

#!/usr/bin/env python3
"""Loopback HTTPS server for the desktop network tests.

usage: https_server.py CERT KEY ROUTES PORT_FILE LOG_FILE LIFETIME_SECONDS

ROUTES is a JSON object mapping a request path to its answer:
  {"status": 200, "body": "text ({base} stands for https://127.0.0.1:<port>)",
   "body_file": "path", "content_type": "...",
   "headers": {"Location": "..."}, "stall": "before_head" | "after_head"}
Every request is appended to LOG_FILE as one JSON line {"method", "path", "body"}.
The server listens on 127.0.0.1 only, on a port of the system's choice written to PORT_FILE,
and exits on its own after LIFETIME_SECONDS.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

cert, key, routes_file, port_file, log_file, lifetime = sys.argv[1:7]
lifetime = float(lifetime)
with open(routes_file, encoding="utf-8") as f:
    ROUTES = json.load(f)
LOG_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        with LOG_LOCK, open(log_file, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": method, "path": self.path,
                                  "body": body.decode("utf-8", "replace")}) + "\n")
        route = ROUTES.get(self.path)
        if route is None:
            route = {"status": 404, "body": "not found", "content_type": "text/plain"}
        if route.get("stall") == "before_head":
            time.sleep(lifetime)
            return
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                data = f.read()
        else:
            base = "https://127.0.0.1:%d" % self.server.server_address[1]
            data = route.get("body", "").replace("{base}", base).encode("utf-8")
        self.send_response(route.get("status", 200))
        self.send_header("Content-Type", route.get("content_type", "application/json"))
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if route.get("stall") == "after_head":
            self.send_header("Content-Length", str(len(data) + 1000))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            self.wfile.flush()
            time.sleep(lifetime)
            return
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def do_GET(self):
        self.answer("GET")

    def do_POST(self):
        self.answer("POST")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, addr = super().get_request()
        return CONTEXT.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        pass


CONTEXT = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
CONTEXT.load_cert_chain(cert, key)
server = Server(("127.0.0.1", 0), Handler)
threading.Timer(lifetime, lambda: os._exit(0)).start()
tmp = port_file + ".tmp"
with open(tmp, "w", encoding="utf-8") as f:
    f.write(str(server.server_address[1]))
os.rename(tmp, port_file)
server.serve_forever()

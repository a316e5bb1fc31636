#!/usr/bin/env python3
"""A navigation server for the transport tests, on Python's own HTTP server.

Usage: nav_server.py MODE. Prints "PORT n", then one JSON line per request
it parsed (method, path, version, headers, body). MODE picks the reply:
normal, no-colon, no-tags, empty, flood, silent, drip (a byte every 100 ms).
"""
import json
import sys
import time
from http.server import BaseHTTPRequestHandler, HTTPServer

MODE = sys.argv[1] if len(sys.argv) > 1 else "normal"

CONFIG = (
    "<config><servers version=\"1\">"
    "<sipc-proxy>{proxy}</sipc-proxy>"
    "<http-tunnel>http://127.0.0.1:18081/ht/sd.aspx</http-tunnel>"
    "<ssi-app-sign-in>https://127.0.0.1:18443/ssiportal/SSIAppSignIn.aspx</ssi-app-sign-in>"
    "<ssi-app-sign-in-v2>https://127.0.0.1:18443/ssiportal/SSIAppSignInV2.aspx</ssi-app-sign-in-v2>"
    "</servers></config>"
)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8")
        print(json.dumps({"method": self.command, "path": self.path,
                          "version": self.request_version,
                          "headers": [[k, v] for k, v in self.headers.items()],
                          "body": body}), flush=True)
        if MODE == "silent":
            time.sleep(30)
            return
        if MODE == "drip":
            try:
                for _ in range(600):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.1)
            except OSError:
                pass
            return
        if MODE == "empty":
            self.close_connection = True
            return
        if MODE == "flood":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n\r\n<sipc-proxy>10.1.2.3:9000</sipc-proxy>")
            chunk = b"x" * 65536
            try:
                for _ in range(64):  # 4 MiB, more than the client reads
                    self.wfile.write(chunk)
                time.sleep(30)
            except OSError:
                pass
            return
        if MODE == "no-tags":
            reply = "<config><servers /></config>"
        else:
            reply = CONFIG.format(proxy="127.0.0.1" if MODE == "no-colon" else "127.0.0.1:9876")
        data = reply.encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def log_message(self, *args):
        pass


server = HTTPServer(("127.0.0.1", 0), Handler)
print("PORT", server.server_address[1], flush=True)
server.serve_forever()

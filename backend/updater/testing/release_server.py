#!/usr/bin/env python3
"""A release server on 127.0.0.1 for the installer's tests.

https (with the given certificate) and, with --http, plain http beside it.
Both serve:
  /files/<name>     the file from --root, in 64 KiB pieces
  /unsized/<name>   the same without a Content-Length (chunked)
  /status/<code>    an empty answer with that status
  /redirect?to=URL  302 to URL
  /stall            promises 10 MiB, sends 1000 bytes, then nothing
  /ua               the request's User-Agent as the body
Answers carry Access-Control-Allow-Origin: * so a page may read them.
Prints "https <port>" (and "http <port>") once listening; runs until killed.
"""
import argparse
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit


def make_handler(root):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def head(self, status, length, extra=()):
            self.send_response(status)
            self.send_header("Content-Length", str(length))
            self.send_header("Access-Control-Allow-Origin", "*")
            for k, v in extra:
                self.send_header(k, v)
            self.end_headers()

        def do_GET(self):
            url = urlsplit(self.path)
            path = url.path
            if path.startswith("/files/") or path.startswith("/unsized/"):
                sized = path.startswith("/files/")
                name = os.path.basename(path.split("/", 2)[2])
                full = os.path.join(root, name)
                if not name or not os.path.isfile(full):
                    return self.head(404, 0)
                if sized:
                    self.head(200, os.path.getsize(full), [("Content-Type", "application/octet-stream")])
                else:
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                with open(full, "rb") as f:
                    while True:
                        chunk = f.read(65536)
                        if not chunk:
                            break
                        self.wfile.write(chunk if sized else b"%x\r\n%s\r\n" % (len(chunk), chunk))
                        self.wfile.flush()
                if not sized:
                    self.wfile.write(b"0\r\n\r\n")
                return
            if path.startswith("/status/"):
                return self.head(int(path[len("/status/"):]), 0)
            if path == "/redirect":
                return self.head(302, 0, [("Location", parse_qs(url.query)["to"][0])])
            if path == "/ua":
                body = (self.headers.get("User-Agent") or "").encode()
                self.head(200, len(body))
                self.wfile.write(body)
                return
            if path == "/stall":
                self.head(200, 10 * 1024 * 1024)
                self.wfile.write(b"x" * 1000)
                self.wfile.flush()
                time.sleep(600)
                return
            self.head(404, 0)

    return Handler


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--cert", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--root", required=True)
    p.add_argument("--http", action="store_true")
    a = p.parse_args()
    handler = make_handler(a.root)
    secure = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    secure.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    secure.socket = ctx.wrap_socket(secure.socket, server_side=True)
    serve(secure)
    print("https", secure.server_address[1], flush=True)
    if a.http:
        plain = ThreadingHTTPServer(("127.0.0.1", 0), handler)
        plain.daemon_threads = True
        serve(plain)
        print("http", plain.server_address[1], flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())

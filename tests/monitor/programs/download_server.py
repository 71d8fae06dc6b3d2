#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A local HTTP server for the real-programs suite: documents served slowly, as downloads.

    download_server.py [--port N]

Prints "port N" once it listens, then serves until it is ended.

GET /f/SIZE/SECS[/FLAG...]/NAME
    SIZE bytes (a small PDF header followed by filler) spread over SECS seconds, with a
    Content-Length and "Content-Disposition: attachment; filename=NAME". Flags:
      drop      close the connection after half of the bytes, as a dropped connection does
      inline    no Content-Disposition: the program names the file after the URL
      as=OTHER  Content-Disposition names OTHER instead of NAME
    HEAD answers the same headers.
"""
import argparse
import socket
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HEADER = b"%PDF-1.4\n% real-programs suite\n"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet: the suite reads stdout for the port only
        pass

    def _params(self):
        """(name, size, secs, flags) of a /f/ path, or None."""
        parts = [urllib.parse.unquote(p) for p in urllib.parse.urlsplit(self.path).path.split("/")[1:]]
        if len(parts) < 4 or parts[0] != "f":
            return None
        flags = {}
        for flag in parts[3:-1]:
            key, _, value = flag.partition("=")
            flags[key] = value
        return parts[-1], int(parts[1]), float(parts[2]), flags

    def _headers(self, name, size, flags):
        self.send_response(200)
        self.send_header("Content-Type", "application/pdf")
        self.send_header("Content-Length", str(size))
        self.send_header("Accept-Ranges", "none")
        self.send_header("Cache-Control", "no-store")
        if "inline" not in flags:
            quoted = urllib.parse.quote(flags.get("as") or name)
            self.send_header("Content-Disposition",
                             "attachment; filename=\"%s\"; filename*=UTF-8''%s" % (quoted, quoted))
        self.end_headers()

    def _refuse(self):
        self.send_error(404)

    def do_HEAD(self):
        params = self._params()
        if not params:
            return self._refuse()
        name, size, _, flags = params
        self._headers(name, size, flags)

    def do_GET(self):
        params = self._params()
        if not params:
            return self._refuse()
        name, size, secs, flags = params
        self._headers(name, size, flags)
        data = (HEADER + b"x" * max(0, size - len(HEADER)))[:size]
        send = size // 2 if "drop" in flags else size
        steps = max(1, int(secs * 20))
        chunk = max(1, -(-send // steps))
        sent = 0
        try:
            while sent < send:
                part = data[sent:min(send, sent + chunk)]
                self.wfile.write(part)
                self.wfile.flush()
                sent += len(part)
                if secs > 0 and sent < send:
                    time.sleep(secs / steps)
        except (BrokenPipeError, ConnectionResetError):
            return
        if "drop" in flags:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())

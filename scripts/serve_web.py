#!/usr/bin/env python3
"""Serves the web edition's static folder on 127.0.0.1 (make web-serve).

A file's .br or .gz beside it (make web writes them) goes out as it is, with
Content-Encoding, when the request accepts that encoding; everything else as
Python's own static server sends it. A teaching aid's local server, not for
the open internet.

    serve_web.py FOLDER [PORT]
"""
import http.server
import json
import os
import sys

# The file types every server of the site sends (web/file_types.json).
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "web", "file_types.json"), encoding="utf-8") as f:
    TYPES = {ext: row["type"] for ext, row in json.load(f).items()}
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


class Handler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, "index.html")
        accepted = self.headers.get("Accept-Encoding", "")
        for name, ext in ENCODINGS:
            if name in accepted and os.path.isfile(path + ext) and os.path.isfile(path):
                f = open(path + ext, "rb")
                size = os.fstat(f.fileno()).st_size
                self.send_response(200)
                self.send_header("Content-Type", TYPES.get(os.path.splitext(path)[1], "application/octet-stream"))
                self.send_header("Content-Encoding", name)
                self.send_header("Content-Length", str(size))
                self.send_header("Vary", "Accept-Encoding")
                self.send_header("Cache-Control", "no-cache")
                self.end_headers()
                return f
        return super().send_head()

    def guess_type(self, path):
        return TYPES.get(os.path.splitext(path)[1]) or super().guess_type(path)


def main():
    if len(sys.argv) not in (2, 3):
        sys.stderr.write("usage: serve_web.py FOLDER [PORT]\n")
        return 1
    folder = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 8640
    handler = lambda *a, **kw: Handler(*a, directory=folder, **kw)
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        # The port asked for, or the one the system gave for 0.
        print(f"serving {folder} at http://127.0.0.1:{server.server_address[1]}/ (Ctrl-C ends)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())

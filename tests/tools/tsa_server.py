#!/usr/bin/env python3
"""A time-stamping authority for the tests, on 127.0.0.1 only.

Answers each POSTed RFC 3161 query with `openssl ts -reply` under the test
authority's configuration, and writes the port it listens on to PORTFILE
once it does. Nothing leaves the machine.

Usage: tsa_server.py OPENSSL_TS_CONFIG PORTFILE
"""
import http.server
import os
import subprocess
import sys
import tempfile

CONFIG, PORTFILE = sys.argv[1], sys.argv[2]
MAX_QUERY = 64 * 1024  # a query is about a hundred bytes


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length <= 0 or length > MAX_QUERY:
            self.send_error(413)
            return
        query = self.rfile.read(length)
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            # An argument list: no shell between the query and openssl.
            run = subprocess.run(["openssl", "ts", "-reply", "-config", CONFIG, "-queryfile", query_file,
                                  "-out", reply_file], capture_output=True)
            if run.returncode != 0:
                self.send_error(500, run.stderr.decode(errors="replace")[:200])
                return
            with open(reply_file, "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORTFILE + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORTFILE + ".part", PORTFILE)
server.serve_forever()

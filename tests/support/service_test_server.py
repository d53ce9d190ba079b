#!/usr/bin/python3
"""Loopback stand-in for the maker's web server, started and stopped by the tests.

It answers TLS and plain HTTP on one port (the first byte of a connection tells which),
records every request, and answers as its configuration file says at that moment.

Configuration: "key=value" lines, read again for every request. A key may be prefixed
with "https." or "http." to apply to one scheme only.
  status=200          HTTP status of the reply
  body_hex=...        reply body as hex of its UTF-8 text (default: a valid reply)
  charset=utf-8       charset named in the content type and used to encode the body;
                      "none" names no charset and sends UTF-8
  gzip=1              send the body gzip-compressed with Content-Encoding: gzip
  delay_ms=0          wait this long before answering
  tls=ok              ok | untrusted (present a certificate nobody trusts) | close |
                      h2 (offer HTTP/2 first; a client that takes it is hung up on,
                      since this server speaks HTTP/1.1 only)

Log: one line per request, tab-separated: scheme, method, path, hex of the header
lines ("Name: value" joined by CR LF), hex of the body.
"""
import argparse
import gzip
import http.server
import os
import socket
import ssl
import sys
import threading
import time

DEFAULT_BODIES = {
    "/php/check2.php": "<version>9.9</version>\r\n<url>https://download.example/pelmark</url>\r\n"
                       "<notes></notes>\r\n<result>1</result>\r\n",
    "/php/feedback.php": "OK",
}


def read_config(path):
    config = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\r\n")
                if "=" in line:
                    key, value = line.split("=", 1)
                    config[key.strip()] = value
    except OSError:
        pass
    return config


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, options):
        self.options = options
        self.log_lock = threading.Lock()
        self.trusted = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.trusted.load_cert_chain(options.cert, options.key)
        self.untrusted = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.untrusted.load_cert_chain(options.untrusted_cert, options.untrusted_key)
        self.offers_h2 = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.offers_h2.load_cert_chain(options.cert, options.key)
        self.offers_h2.set_alpn_protocols(["h2", "http/1.1"])
        super().__init__(address, Handler)

    def setting(self, scheme, key, default=""):
        config = read_config(self.options.config)
        return config.get(scheme + "." + key, config.get(key, default))

    def finish_request(self, request, client_address):
        request.settimeout(30)
        try:
            first = request.recv(1, socket.MSG_PEEK)
        except OSError:
            return
        if first == b"\x16":
            mode = self.setting("https", "tls", "ok")
            if mode == "close":
                request.close()
                return
            context = {"untrusted": self.untrusted, "h2": self.offers_h2}.get(mode, self.trusted)
            try:
                request = context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
            if request.selected_alpn_protocol() == "h2":
                request.close()
                return
        self.RequestHandlerClass(request, client_address, self)

    def handle_error(self, request, client_address):
        pass  # clients that give up on a slow reply are expected here

    def record(self, line):
        with self.log_lock:
            with open(self.options.log, "a", encoding="ascii") as f:
                f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_POST(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        header_text = "\r\n".join(f"{k}: {v}" for k, v in self.headers.items())
        self.server.record("\t".join([scheme, self.command, self.path,
                                      header_text.encode("utf-8").hex(), body.hex()]))

        setting = lambda key, default="": self.server.setting(scheme, key, default)
        delay = int(setting("delay_ms", "0") or "0")
        if delay:
            time.sleep(delay / 1000.0)

        if self.path in DEFAULT_BODIES:
            status = int(setting("status", "200"))
            text = bytes.fromhex(setting("body_hex")).decode("utf-8") \
                if setting("body_hex") else DEFAULT_BODIES[self.path]
        else:
            status = 404
            text = "<html><body><h1>404 Not Found</h1></body></html>"
        if setting("status") and self.path in DEFAULT_BODIES:
            status = int(setting("status"))
        charset = setting("charset", "utf-8")
        if charset == "none":
            payload = text.encode("utf-8")
            content_type = "text/plain"
        else:
            payload = text.encode(charset)
            content_type = "text/plain; charset=" + charset
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if setting("gzip") == "1":
            payload = gzip.compress(payload)
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(payload)
        self.close_connection = True


def main():
    parser = argparse.ArgumentParser()
    for name in ("cert", "key", "untrusted-cert", "untrusted-key", "config", "log", "port-file"):
        parser.add_argument("--" + name, required=True)
    options = parser.parse_args()
    server = Server(("127.0.0.1", 0), options)
    port_file = options.port_file
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The loopback service server with faulty answers added for the fault tests.

Every setting of service_test_server.py still holds; these come on top (a "https." or
"http." prefix limits one to a scheme, as there):
  body_bytes=N     answer N bytes of filler, sent in pieces, with a true Content-Length
  close_after=N    announce the whole body but send only its first N bytes, then close
  stall_after=N    send the first N bytes of the body, then keep the connection open
                   without sending anything more
  trickle_ms=N     send the body one byte at a time, N ms apart
  head_trickle_ms=N  send a short reply whole, its status line and headers included,
                   one byte at a time, N ms apart
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_test_server as base  # noqa: E402

FILLER = b"0123456789abcdef" * 4096  # 64 KiB


class FaultHandler(base.Handler):
    def answer(self):
        scheme = "https" if isinstance(self.connection, base.ssl.SSLSocket) else "http"
        setting = lambda key: self.server.setting(scheme, key, "")
        faults = {key: setting(key) for key in
                  ("body_bytes", "close_after", "stall_after", "trickle_ms", "head_trickle_ms")}
        if not any(faults.values()):
            return super().answer()

        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        header_text = "\r\n".join(f"{k}: {v}" for k, v in self.headers.items())
        self.server.record("\t".join([scheme, self.command, self.path,
                                      header_text.encode("utf-8").hex(), body.hex()]))

        if faults["head_trickle_ms"]:
            self.close_connection = True
            reply = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"
            for at in range(len(reply)):
                self.wfile.write(reply[at:at + 1])
                self.wfile.flush()
                time.sleep(int(faults["head_trickle_ms"]) / 1000.0)
            return

        payload = base.DEFAULT_BODIES.get(self.path, "").encode("utf-8")
        size = int(faults["body_bytes"]) if faults["body_bytes"] else len(payload)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

        def piece(at, count):
            if not faults["body_bytes"]:
                return payload[at:at + count]
            count = min(count, len(FILLER))
            return FILLER[:count]

        limit = size
        for key in ("close_after", "stall_after"):
            if faults[key]:
                limit = min(limit, int(faults[key]))
        step = 1 if faults["trickle_ms"] else len(FILLER)
        sent = 0
        while sent < limit:
            chunk = piece(sent, min(step, limit - sent))
            self.wfile.write(chunk)
            self.wfile.flush()
            sent += len(chunk)
            if faults["trickle_ms"]:
                time.sleep(int(faults["trickle_ms"]) / 1000.0)
        if faults["stall_after"] and limit < size:
            time.sleep(600)  # the client gives up first; the server thread is a daemon


if __name__ == "__main__":
    base.Handler = FaultHandler
    sys.exit(base.main())

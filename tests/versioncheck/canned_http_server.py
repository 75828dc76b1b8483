#!/usr/bin/env python3
"""A tiny HTTP server with canned answers per path, for the version check tests.

Listens on 127.0.0.1 on the port given (0: any free one) and prints
"PORT <n>" once it accepts connections. Paths:
  /v/<value>              a versions file with Lumoloader=<value>, lengths announced
  /nolength/<value>       the same without Content-Length, body ends at close
  /header/<name>/<n>      HEAD announces "<name>: <n>"; GET sends a short file
  /twolengths             HEAD announces Content-Length 10, then 20
  /status/<code>          that status with a versions file of 9.9.9 as body
  /silent                 never answers
  /silentget              HEAD answered, GET never answered
  /truncated              GET announces 1000 bytes, sends 20, closes
  /huge                   GET sends 2 MiB
  /chunked/<value>        a versions file in chunked transfer coding
  /endless/chunked        GET: a chunked body that never ends, sent as fast as
                          the client takes it
  /endless/length         GET: announces 2 GB (Content-Length), then sends as
                          fast as the client takes it until the client goes
Prefixed with /keep (e.g. /keep/v/1.4) the answer keeps the connection open
for the next request, as ordinary web servers do; otherwise it closes it.
"""
import socket
import socketserver
import sys
import time
import urllib.parse


def versions_file(value):
    return b"[Velmira]\r\nLumoloader=" + value.encode() + b"\r\n"


REASONS = {200: b"OK", 203: b"Non-Authoritative Information", 301: b"Moved Permanently",
           404: b"Not Found", 500: b"Internal Server Error"}


class Handler(socketserver.BaseRequestHandler):
    pending = b""
    keep = False

    def read_request(self):
        while b"\r\n\r\n" not in self.pending:
            chunk = self.request.recv(4096)
            if not chunk:
                return None, None
            self.pending += chunk
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        method, target = head.split(b"\r\n", 1)[0].decode().split(" ")[:2]
        return method, urllib.parse.unquote(target)

    def answer(self, method, status, headers, body, length=True, chunked=False):
        lines = [b"HTTP/1.1 %d %s" % (status, REASONS.get(status, b"Whatever"))]
        if chunked:
            lines.append(b"Transfer-Encoding: chunked")
            body = b"".join(b"%x\r\n%s\r\n" % (len(body[i:i + 7]), body[i:i + 7])
                            for i in range(0, len(body), 7)) + b"0\r\n\r\n"
        elif length:
            lines.append(b"Content-Length: %d" % len(body))
        lines += [h.encode() for h in headers]
        # Without a length the body ends where the connection does.
        self.keep = self.keep and (length or chunked or method == "HEAD")
        lines.append(b"Connection: keep-alive" if self.keep else b"Connection: close")
        self.request.sendall(b"\r\n".join(lines) + b"\r\n\r\n")
        if method != "HEAD":
            self.request.sendall(body)

    def hang(self):
        # Until the client gives up and closes the connection.
        self.request.settimeout(60)
        try:
            while self.request.recv(4096):
                pass
        except OSError:
            pass

    def endless(self, method, kind):
        self.keep = False
        if kind == "header":
            self.request.sendall(b"HTTP/1.1 200 OK\r\n")
            line = b"X-Padding: " + b"x" * 1000 + b"\r\n"
            try:
                while True:
                    self.request.sendall(line * 64)
            except OSError:
                return
        chunked = kind == "chunked"
        framing = b"Transfer-Encoding: chunked" if chunked else b"Content-Length: 2000000000"
        self.request.sendall(b"HTTP/1.1 200 OK\r\n" + framing + b"\r\nConnection: close\r\n\r\n")
        if method == "HEAD":
            return
        block = b"[Velmira]\r\n; " + b"x" * (64 * 1024 - 13)
        if chunked:
            block = b"%x\r\n%s\r\n" % (len(block), block)
        try:
            while True:
                self.request.sendall(block)
        except OSError:
            pass  # the client gave up: what it should do

    def handle(self):
        while True:
            method, path = self.read_request()
            if method is None:
                return
            self.keep = path.startswith("/keep/")
            self.respond(method, path[len("/keep"):] if self.keep else path)
            if not self.keep:
                return

    def respond(self, method, path):
        parts = path.split("/")[1:]
        kind = parts[0]
        if kind == "v":
            self.answer(method, 200, [], versions_file("/".join(parts[1:])))
        elif kind == "nolength":
            self.answer(method, 200, [], versions_file("/".join(parts[1:])), length=False)
        elif kind == "header":
            body = versions_file("1.0")
            if method == "HEAD":
                self.answer(method, 200, [parts[1] + ": " + parts[2]], b"", length=False)
            else:
                self.answer(method, 200, [], body)
        elif kind == "twolengths":
            if method == "HEAD":
                self.answer(method, 200, ["Content-Length: 10", "Content-Length: 20"], b"",
                            length=False)
            else:
                self.answer(method, 200, [], versions_file("1.0"))
        elif kind == "status":
            code = int(parts[1])
            headers = ["Location: /v/9.9.8"] if code == 301 else []
            self.answer(method, code, headers, versions_file("9.9.9"))
        elif kind == "silent" or (kind == "silentget" and method == "GET"):
            self.keep = False
            self.hang()
        elif kind == "silentget":
            self.answer(method, 200, [], versions_file("9.9.9"))
        elif kind == "truncated":
            self.keep = False
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")
            if method != "HEAD":
                self.request.sendall(versions_file("9.9.9")[:20])
        elif kind == "chunked":
            self.answer(method, 200, [], versions_file("/".join(parts[1:])), chunked=True)
        elif kind == "endless":
            self.endless(method, parts[1])
        elif kind == "huge":
            self.answer(method, 200, [], b"[Velmira]\r\n; " + b"x" * (2 << 20))
        else:
            self.answer(method, 404, [], b"")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    with Server(("127.0.0.1", port), Handler) as server:
        print("PORT", server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()

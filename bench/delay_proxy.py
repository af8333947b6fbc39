#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds every segment back for a fixed time in
each direction, so that a round trip through it costs twice that: a remote
POP3 server for the listing figures, on this machine. Standard library only.

    delay_proxy.py --target PORT --delay-ms D

listens on two ephemeral ports of 127.0.0.1 and prints one line,
"plain=P sequential=Q", once both accept connections:

    P  passes both directions through unchanged
    Q  the same, but drops the line "PIPELINING" from what the server sends,
       so that a client reading the server's CAPA reply sees a server without
       PIPELINING (RFC 2449) and lists one command at a time

Each chunk read from one side is written to the other D ms after it was read;
chunks keep their order and do not wait for one another's delay, so the delay
adds latency, not a limit on throughput. Runs until it is terminated.
"""

import argparse
import queue
import re
import socket
import sys
import threading
import time

# A capability line on its own: the reply's lines are separated by CR LF, and
# "\n" in front of the pattern means "at the start of a line".
CAPABILITY = re.compile(rb"\nPIPELINING\r\n", re.IGNORECASE)
PREFIXES = tuple(b"PIPELINING\r\n"[:n] for n in range(1, len(b"PIPELINING\r\n")))


class DropPipelining:
    """Removes whole "PIPELINING" lines from a byte stream cut at arbitrary
    places. A last, unfinished line that could still become one is held back
    until the rest arrives; a reply always ends with CR LF, so nothing is held
    back at the end of a reply."""

    def __init__(self):
        self.held = b""
        self.at_line_start = True

    def __call__(self, chunk):
        data = self.held + chunk
        cut = data.rfind(b"\n") + 1
        tail = data[cut:]
        if tail and (tail.upper() in PREFIXES) and (cut > 0 or self.at_line_start):
            self.held, data = tail, data[:cut]
        else:
            self.held = b""
        if not data:
            return data
        marked = (b"\n" if self.at_line_start else b"x") + data
        out = CAPABILITY.sub(b"\n", marked)[1:]
        self.at_line_start = data.endswith(b"\n")
        return out


def pump(source, sink, delay, rewrite):
    """Copies `source` to `sink`, each chunk `delay` seconds after it was
    read: a reader thread stamps the chunks, this thread writes them when
    due. Threads rather than an event loop: the loop's wake-ups come in whole
    milliseconds, which would add about one to every segment."""
    chunks = queue.SimpleQueue()

    def read_side():
        while True:
            try:
                chunk = source.recv(65536)
            except OSError:
                chunk = b""
            chunks.put((time.monotonic() + delay, chunk))
            if not chunk:
                return

    threading.Thread(target=read_side, daemon=True).start()
    try:
        while True:
            due, chunk = chunks.get()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if not chunk:
                sink.shutdown(socket.SHUT_WR)
                return
            if rewrite is not None:
                chunk = rewrite(chunk)
            if chunk:
                sink.sendall(chunk)
    except OSError:
        return


def serve_one(client, target, delay, sequential):
    try:
        server = socket.create_connection(("127.0.0.1", target))
    except OSError:
        client.close()
        return
    with client, server:
        for s in (client, server):
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        rewrite = DropPipelining() if sequential else None
        upstream = threading.Thread(target=pump, args=(client, server, delay, None), daemon=True)
        upstream.start()
        pump(server, client, delay, rewrite)
        upstream.join()


def accept_loop(listener, target, delay, sequential):
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve_one, args=(client, target, delay, sequential),
                         daemon=True).start()


def main(args):
    delay = args.delay_ms / 1000.0
    listeners = {}
    for name in ("plain", "sequential"):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        listeners[name] = listener
    print("plain=%d sequential=%d" % tuple(
        listeners[n].getsockname()[1] for n in ("plain", "sequential")), flush=True)
    threading.Thread(target=accept_loop, args=(listeners["plain"], args.target, delay, False),
                     daemon=True).start()
    accept_loop(listeners["sequential"], args.target, delay, True)


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--target", type=int, required=True)
    p.add_argument("--delay-ms", type=float, required=True)
    try:
        main(p.parse_args(sys.argv[1:]))
    except KeyboardInterrupt:
        pass

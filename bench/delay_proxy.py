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
import asyncio
import re
import socket
import sys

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


async def pump(reader, writer, delay, rewrite):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def read_side():
        try:
            while True:
                chunk = await reader.read(65536)
                await queue.put((loop.time() + delay, chunk))
                if not chunk:
                    return
        except (ConnectionError, OSError):
            await queue.put((loop.time() + delay, b""))

    async def write_side():
        try:
            while True:
                due, chunk = await queue.get()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not chunk:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                if rewrite is not None:
                    chunk = rewrite(chunk)
                    if not chunk:
                        continue
                writer.write(chunk)
                await writer.drain()
        except (ConnectionError, OSError):
            return

    await asyncio.gather(read_side(), write_side())


async def serve_one(client_reader, client_writer, target, delay, sequential):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
    except OSError:
        client_writer.close()
        return
    for w in (client_writer, server_writer):
        sock = w.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    rewrite = DropPipelining() if sequential else None
    try:
        await asyncio.gather(pump(client_reader, server_writer, delay, None),
                             pump(server_reader, client_writer, delay, rewrite))
    finally:
        for w in (client_writer, server_writer):
            w.close()


async def main(args):
    delay = args.delay_ms / 1000.0
    servers = {}
    for name, sequential in (("plain", False), ("sequential", True)):
        servers[name] = await asyncio.start_server(
            lambda r, w, s=sequential: serve_one(r, w, args.target, delay, s),
            "127.0.0.1", 0)
    print("plain=%d sequential=%d" % tuple(
        servers[n].sockets[0].getsockname()[1] for n in ("plain", "sequential")), flush=True)
    await asyncio.gather(*(s.serve_forever() for s in servers.values()))


if __name__ == "__main__":
    p = argparse.ArgumentParser()
    p.add_argument("--target", type=int, required=True)
    p.add_argument("--delay-ms", type=float, required=True)
    try:
        asyncio.run(main(p.parse_args(sys.argv[1:])))
    except KeyboardInterrupt:
        pass

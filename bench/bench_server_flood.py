#!/usr/bin/env python3
"""A hostile client for the directory server: pipelines `GET /x` requests on
one connection and never reads an answer, until it has sent MEGABYTES or the
server has stopped taking them for two seconds. Then, with the connection
still open, reads the server's resident memory.

Usage: bench_server_flood.py PORT SERVER_PID MEGABYTES
Prints: rss_idle_kib rss_after_kib sent_bytes
"""
import select
import socket
import sys
import time


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def main():
    port, pid, megabytes = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    total = int(megabytes * 1024 * 1024)
    request = b"GET /x HTTP/1.1\r\nHost: bench\r\n\r\n"
    chunk = request * (65536 // len(request))

    idle = rss_kib(pid)
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    sent = 0
    stalled_since = None
    deadline = time.monotonic() + 60
    while sent < total and time.monotonic() < deadline:
        _, writable, _ = select.select([], [s], [], 0.2)
        if not writable:
            stalled_since = stalled_since or time.monotonic()
            if time.monotonic() - stalled_since > 2.0:
                break  # the server no longer takes requests from us
            continue
        stalled_since = None
        try:
            n = s.send(chunk[: total - sent])
        except BlockingIOError:
            continue
        sent += n
    time.sleep(1.0)  # let the server work through what it took
    after = rss_kib(pid)
    s.close()
    print(idle, after, sent)


if __name__ == "__main__":
    main()

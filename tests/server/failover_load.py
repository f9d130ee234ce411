#!/usr/bin/env python3
"""Load for the failover test: CONNECTIONS keep-alive HTTP/1.1 clients send
one request over and over for SECONDS, then wait for every request already
sent, so each request is counted exactly once: "ok" (status 200) or
"failed" (another status, a dropped connection or no answer in 10 s).
A client has one request in flight at a time, so "worst", the most
failures of any one client, says whether anything failed beyond the
requests in flight when an instance died (worst 1) or later (worst > 1).
   failover_load.py METHOD URL BODY CONNECTIONS SECONDS   (BODY "-": none)
The API key comes from TALVEX_API_KEY. Prints "ok N", "failed N", "worst N"."""
import asyncio
import os
import sys
import time
from urllib.parse import urlsplit

method, url, body = sys.argv[1].encode(), sys.argv[2], sys.argv[3]
connections, seconds = int(sys.argv[4]), float(sys.argv[5])
parts = urlsplit(url)
key = os.environ["TALVEX_API_KEY"].encode()
head = method + b" " + parts.path.encode() + b" HTTP/1.1\r\nHost: " + parts.netloc.encode() + b"\r\nTX-API-KEY: " + key
if body == "-":
    request = head + b"\r\n\r\n"
else:
    request = (head + b"\r\nContent-Type: application/x-www-form-urlencoded; charset=utf-8\r\nContent-Length: " +
               str(len(body)).encode() + b"\r\n\r\n" + body.encode())
counts = {"ok": 0, "failed": 0}
worst = 0


async def one(reader, writer):
    writer.write(request)
    await writer.drain()
    status_line = await reader.readline()
    if not status_line:
        raise ConnectionError("closed")
    status = int(status_line.split()[1])
    length, close = 0, False
    while True:
        line = await reader.readline()
        if not line:
            raise ConnectionError("closed in the head")
        if line in (b"\r\n", b"\n"):
            break
        name, _, value = line.decode("latin-1").partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
        if name.strip().lower() == "connection" and value.strip().lower() == "close":
            close = True
    await reader.readexactly(length)
    return status, close


async def client(deadline):
    global worst
    reader = writer = None
    failures = 0
    while time.monotonic() < deadline:
        try:
            if writer is None:
                reader, writer = await asyncio.wait_for(asyncio.open_connection(parts.hostname, parts.port), 10)
            status, close = await asyncio.wait_for(one(reader, writer), 10)
            counts["ok" if status == 200 else "failed"] += 1
            failures += 0 if status == 200 else 1
            if close:
                writer.close()
                writer = None
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError, ValueError, IndexError):
            counts["failed"] += 1
            failures += 1
            if writer is not None:
                writer.close()
            writer = None
            await asyncio.sleep(0.01)
    if writer is not None:
        writer.close()
    worst = max(worst, failures)


async def main():
    deadline = time.monotonic() + seconds
    await asyncio.gather(*(client(deadline) for _ in range(connections)))


asyncio.run(main())
print(f"ok {counts['ok']}\nfailed {counts['failed']}\nworst {worst}")

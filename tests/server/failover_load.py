#!/usr/bin/env python3
"""Load for the failover test: CONNECTIONS keep-alive HTTP/1.1 clients POST
a form body to one URL for SECONDS, then wait for every request already
sent, so each request is counted exactly once: "ok" (status 200) or
"failed" (another status, a dropped connection or no answer in 10 s).
   failover_load.py URL BODY CONNECTIONS SECONDS
The API key comes from TALVEX_API_KEY. Prints "ok N" and "failed N"."""
import asyncio
import os
import sys
import time
from urllib.parse import urlsplit

url, body, connections, seconds = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3]), float(sys.argv[4])
parts = urlsplit(url)
key = os.environ["TALVEX_API_KEY"].encode()
request = (b"POST " + parts.path.encode() + b" HTTP/1.1\r\nHost: " + parts.netloc.encode() +
           b"\r\nTX-API-KEY: " + key +
           b"\r\nContent-Type: application/x-www-form-urlencoded; charset=utf-8\r\nContent-Length: " +
           str(len(body)).encode() + b"\r\n\r\n" + body)
counts = {"ok": 0, "failed": 0}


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
    reader = writer = None
    while time.monotonic() < deadline:
        try:
            if writer is None:
                reader, writer = await asyncio.wait_for(asyncio.open_connection(parts.hostname, parts.port), 10)
            status, close = await asyncio.wait_for(one(reader, writer), 10)
            counts["ok" if status == 200 else "failed"] += 1
            if close:
                writer.close()
                writer = None
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError, ValueError, IndexError):
            counts["failed"] += 1
            if writer is not None:
                writer.close()
            writer = None
            await asyncio.sleep(0.01)
    if writer is not None:
        writer.close()


async def main():
    deadline = time.monotonic() + seconds
    await asyncio.gather(*(client(deadline) for _ in range(connections)))


asyncio.run(main())
print(f"ok {counts['ok']}\nfailed {counts['failed']}")

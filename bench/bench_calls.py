#!/usr/bin/env python3
"""Call uploads against a running talvex-directory (bench/run.d/calls.sh).

  bench_calls.py PORT UPLOADER_KEY API_KEY COUNTY CALL.mp3 TONE.mp3

1. Upload to first sound: a listener streams a call-fed feed; each of a
   series of uploads of TONE.mp3 is timed from the moment the upload starts
   to the moment a player that started playing when the stream's first byte
   arrived would play the call's first frame (the stream is paced at real
   time and never runs dry, so frame k plays at first-byte time plus the
   length of the frames before it). The silence between calls is made of
   frames with nothing after the header, which is how the call's first frame
   is told apart.
2. Upload rate: CALL.mp3 (a 10 s call) posted as fast as 8 keep-alive
   connections go, for a few seconds: uploads per second.
3. Latency at 100 uploads/s: an open-loop schedule of 100 uploads a second
   over 16 connections; each upload's time counts from its scheduled start
   (so a stalled server is not hidden by the client waiting for it): p99.
Prints "name value unit" lines."""
import http.client
import socket
import sys
import threading
import time
import uuid

RATES = [44100, 48000, 32000]
BITRATES = {3: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
            2: [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]}


def frame_info(h):
    """(size, duration in s) of the MPEG audio layer III frame header h, or None."""
    if h[0] != 0xFF or (h[1] & 0xE0) != 0xE0:
        return None
    version = (h[1] >> 3) & 3
    layer = (h[1] >> 1) & 3
    bi = h[2] >> 4
    ri = (h[2] >> 2) & 3
    if version == 1 or layer != 1 or bi in (0, 15) or ri == 3:
        return None
    mpeg1 = version == 3
    rate = RATES[ri] >> (0 if mpeg1 else (1 if version == 2 else 2))
    kbps = BITRATES[3 if mpeg1 else 2][bi]
    size = (144 if mpeg1 else 72) * kbps * 1000 // rate + ((h[2] >> 1) & 1)
    return size, (1152 if mpeg1 else 576) / rate


def form(key, talkgroup, start, audio, name):
    boundary = uuid.uuid4().hex
    parts = []
    for field, value in (("key", key), ("system", "1"), ("talkgroup", str(talkgroup)),
                         ("dateTime", "%.3f" % start), ("systemLabel", "Bench"),
                         ("talkgroupLabel", "TG %d" % talkgroup), ("talkgroupGroup", "Fire")):
        parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                     % (boundary.encode(), field.encode(), value.encode()))
    parts.append(b"--%s\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"%s\"\r\n"
                 b"Content-Type: audio/mpeg\r\n\r\n" % (boundary.encode(), name.encode()) + audio + b"\r\n")
    parts.append(b"--%s--\r\n" % boundary.encode())
    return b"".join(parts), "multipart/form-data; boundary=" + boundary


class Uploader:
    def __init__(self, port):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)

    def post(self, body, ctype):
        self.conn.request("POST", "/api/call-upload", body, {"Content-Type": ctype})
        r = self.conn.getresponse()
        r.read()
        return r.status


def feed_id(port, key, county, talkgroup):
    """The feed a talkgroup's first call made, from its county's feed list."""
    import json
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("POST", "/API/browseCountyFeed", "countyId=%d" % county,
              {"TX-API-KEY": key, "Content-Type": "application/x-www-form-urlencoded"})
    for f in json.loads(c.getresponse().read()):
        if f["feedTitle"] == "Bench TG %d" % talkgroup:
            return int(f["feedId"])
    return None


def first_sound(port, key, api_key, county, tone, rounds=8):
    up = Uploader(port)
    now = time.time()
    if up.post(*form(key, 9000, now - 100, tone, "first.mp3")) != 200:
        raise SystemExit("bench_calls: the first call was refused")
    feed = feed_id(port, api_key, county, 9000)
    if feed is None:
        raise SystemExit("bench_calls: no feed for the first call")
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(b"GET /stream/%d HTTP/1.1\r\nHost: x\r\n\r\n" % feed)
    buf = b""
    while b"\r\n\r\n" not in buf:
        buf += s.recv(65536)
    first_byte = time.monotonic()
    buf = buf.split(b"\r\n\r\n", 1)[1]
    played = 0.0  # audio before the frame at the start of buf
    delays = []
    s.settimeout(5)
    for n in range(rounds):
        time.sleep(1.0)
        # Drain what arrived so far, counting its play time.
        s.setblocking(False)
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                buf += chunk
        except BlockingIOError:
            pass
        s.setblocking(True)
        s.settimeout(5)
        while len(buf) >= 4:
            info = frame_info(buf)
            if info is None or len(buf) < info[0]:
                break
            played += info[1]
            buf = buf[info[0]:]
        sent = time.monotonic()
        if up.post(*form(key, 9000, time.time() - 50 + n * 5, tone, "tone.mp3")) != 200:
            raise SystemExit("bench_calls: a tone call was refused")
        # Read frames until one with sound.
        while True:
            while len(buf) < 4 or (frame_info(buf) and len(buf) < frame_info(buf)[0]):
                chunk = s.recv(65536)
                if not chunk:
                    raise SystemExit("bench_calls: the stream ended")
                buf += chunk
            info = frame_info(buf)
            if info is None:
                raise SystemExit("bench_calls: the stream is not MPEG audio")
            frame = buf[:info[0]]
            if any(frame[4:]):
                delays.append(first_byte + played - sent)
                break
            played += info[1]
            buf = buf[info[0]:]
        # Skip the rest of this call.
        time.sleep(2.5)
    s.close()
    return delays


def flood(port, key, call, seconds=4.0, connections=8):
    done = [0]
    failed = [0]
    lock = threading.Lock()
    stop = time.monotonic() + seconds
    base = time.time() - 86400 * 2

    def worker(w):
        up = Uploader(port)
        i = 0
        while time.monotonic() < stop:
            body = form(key, 100 + w, base + i * 20, call, "call.mp3")
            status = up.post(*body)
            with lock:
                if status == 200:
                    done[0] += 1
                else:
                    failed[0] += 1
            i += 1

    t0 = time.monotonic()
    threads = [threading.Thread(target=worker, args=(w,)) for w in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failed[0]:
        print("bench_calls: %d uploads refused in the flood" % failed[0], file=sys.stderr)
    return done[0] / (time.monotonic() - t0)


def paced(port, key, call, rate=100, seconds=5.0, connections=16):
    total = int(rate * seconds)
    t0 = time.monotonic() + 0.2
    base = time.time() - 86400 * 3
    latencies = []
    failed = [0]
    lock = threading.Lock()
    # Each upload's body is made before the clock starts.
    bodies = [form(key, 200 + (i % 50), base + i * 20, call, "call.mp3") for i in range(total)]

    def worker(w):
        up = Uploader(port)
        for i in range(w, total, connections):
            due = t0 + i / rate
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            status = up.post(*bodies[i])
            with lock:
                latencies.append(time.monotonic() - due)
                if status != 200:
                    failed[0] += 1

    threads = [threading.Thread(target=worker, args=(w,)) for w in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if failed[0]:
        print("bench_calls: %d uploads refused at %d/s" % (failed[0], rate), file=sys.stderr)
    latencies.sort()
    return latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))], failed[0]


def main():
    port, key, api_key, county = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    call = open(sys.argv[5], "rb").read()
    tone = open(sys.argv[6], "rb").read()
    delays = sorted(first_sound(port, key, api_key, county, tone))
    median = delays[len(delays) // 2]
    worst = delays[-1]
    print("calls_first_sound_median %.0f ms" % (median * 1000))
    print("calls_first_sound_max %.0f ms" % (worst * 1000))
    rps = flood(port, key, call)
    print("calls_upload_rps %.0f uploads/s" % rps)
    p99, failed = paced(port, key, call)
    if failed:
        # A refused upload was not measured: its time would flatter the p99.
        print("bench_calls: uploads refused at 100/s; no p99", file=sys.stderr)
        sys.exit(1)
    print("calls_upload_p99_at_100 %.0f ms" % (p99 * 1000))


if __name__ == "__main__":
    main()

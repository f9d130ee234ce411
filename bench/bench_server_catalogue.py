#!/usr/bin/env python3
"""Writes a synthetic directory catalogue for the server benchmark:
10 countries x 10 states x 10 counties x 10 feeds = 10,000 feeds spread over
the globe, with deterministic pseudo-random coordinates and listener counts."""
import json
import random
import sys

def main():
    out = sys.argv[1]
    feeds_total = int(sys.argv[2]) if len(sys.argv) > 2 else 10000
    per = 10
    rng = random.Random(8470)
    countries = []
    fid = 1
    for c in range(per):
        states = []
        for s in range(per):
            counties = []
            for k in range(per):
                base_lat = rng.uniform(-60, 70)
                base_lon = rng.uniform(-179, 179)
                feeds = []
                for f in range(per):
                    if fid > feeds_total:
                        break
                    feeds.append({
                        "id": str(fid),
                        "title": f"Bench Feed {fid}",
                        "type": ["Police", "Fire", "EMS", "Rescue"][fid % 4],
                        "latitude": f"{max(-90, min(90, base_lat + rng.uniform(-0.5, 0.5))):.6f}",
                        "longitude": f"{max(-180, min(180, base_lon + rng.uniform(-0.5, 0.5))):.6f}",
                        "listeners": str(rng.randint(0, 5000)),
                    })
                    fid += 1
                counties.append({"name": f"County {c}-{s}-{k}", "feeds": feeds})
            states.append({"name": f"State {c}-{s}", "counties": counties})
        countries.append({"name": f"Country {c}", "states": states})
    with open(out, "w", encoding="utf-8") as fh:
        json.dump({"countries": countries}, fh)

if __name__ == "__main__":
    main()

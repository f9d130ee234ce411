#!/usr/bin/env bash
# Checks the demo content that tools/run.sh relies on: the committed demo
# catalogue imports cleanly, and tools/make-demo-audio.sh makes one MP3 per
# feed that a real decoder reads, and makes nothing the second time.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${TALVEX_BUILD_DIR:-build}
bin=$build/server/talvex-directory
[ -x "$bin" ] || { echo "server-demo: $bin is not built" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin" --db "$work/demo.db" --import data/demo/catalogue.json

feeds=$(python3 -c '
import json
c = json.load(open("data/demo/catalogue.json"))
print(sum(len(k["feeds"]) for x in c["countries"] for s in x["states"] for k in s["counties"]))')

bash tools/make-demo-audio.sh data/demo/catalogue.json "$work/audio"
clips=$(ls "$work/audio"/feed-*.mp3 | wc -l)
[ "$clips" -eq "$feeds" ] || { echo "server-demo: $clips clips for $feeds feeds" >&2; exit 1; }
for clip in "$work/audio"/feed-*.mp3; do
  mpg123 -q -t "$clip" || { echo "server-demo: $clip does not decode" >&2; exit 1; }
done
again=$(bash tools/make-demo-audio.sh data/demo/catalogue.json "$work/audio")
[[ "$again" == *"0 new clip(s)"* ]] || { echo "server-demo: second run was not idempotent: $again" >&2; exit 1; }
echo "server-demo: demo catalogue and $clips clips OK"

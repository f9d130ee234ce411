#!/usr/bin/env bash
# Makes one looping MP3 clip per demo feed: its dispatch lines spoken by
# espeak-ng, each keyed up and down with a squelch tone and a little radio
# hiss (sox), encoded by lame at 128 kbps CBR, 44.1 kHz. Clips that already
# exist are kept, so running it again costs nothing.
#   usage: tools/make-demo-audio.sh [catalogue.json] [output dir]
# Output dir default: $TALVEX_DATA_DIR/demo-audio, else ~/.cache/talvex/demo-audio
set -euo pipefail
cd "$(dirname "$0")/.."

catalogue=${1:-data/demo/catalogue.json}
if [ -n "${2:-}" ]; then
  out=$2
elif [ -n "${TALVEX_DATA_DIR:-}" ]; then
  out=$TALVEX_DATA_DIR/demo-audio
else
  out=${XDG_CACHE_HOME:-$HOME/.cache}/talvex/demo-audio
fi

for tool in espeak-ng sox lame python3; do
  command -v "$tool" >/dev/null || { echo "make-demo-audio: $tool is missing (run tools/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One line per feed: id<TAB>line<TAB>line...  (ids are checked to be digits)
python3 - "$catalogue" >"$work/feeds.tsv" <<'PY'
import json, sys
cat = json.load(open(sys.argv[1], encoding="utf-8"))
for country in cat.get("countries", []):
    for state in country.get("states", []):
        for county in state.get("counties", []):
            for feed in county.get("feeds", []):
                fid = str(feed.get("id", ""))
                lines = [l.replace("\t", " ").replace("\n", " ") for l in feed.get("lines", [])]
                if fid.isdigit() and lines:
                    print("\t".join([fid] + lines))
PY

# Squelch: a short 1 kHz key-up chirp before each line and a noise burst
# after it, the way a scanner sounds when a transmission ends.
sox -n -r 44100 -c 1 "$work/keyup.wav" synth 0.08 sine 1000 vol 0.25
sox -n -r 44100 -c 1 "$work/tail.wav" synth 0.18 whitenoise vol 0.12
sox -n -r 44100 -c 1 "$work/gap.wav" trim 0 1.6

made=0
voices=(en-us en-gb+m3 en-us+f2 en+m5)
while IFS=$'\t' read -r -a fields; do
  id=${fields[0]}
  target=$out/feed-$id.mp3
  [ -s "$target" ] && continue
  parts=()
  n=0
  for line in "${fields[@]:1}"; do
    voice=${voices[$(( (id + n) % ${#voices[@]} ))]}
    espeak-ng -v "$voice" -s 165 -w "$work/raw-$n.wav" -- "$line"
    # Radio voice: band-limited, a touch of overdrive and hiss underneath.
    sox "$work/raw-$n.wav" -r 44100 -c 1 "$work/voice-$n.wav" highpass 300 lowpass 3000 overdrive 6 vol 0.8
    dur=$(soxi -D "$work/voice-$n.wav")
    sox -n -r 44100 -c 1 "$work/hiss-$n.wav" synth "$dur" pinknoise vol 0.03
    sox -m "$work/voice-$n.wav" "$work/hiss-$n.wav" "$work/line-$n.wav"
    parts+=("$work/keyup.wav" "$work/line-$n.wav" "$work/tail.wav" "$work/gap.wav")
    n=$((n + 1))
  done
  sox "${parts[@]}" -r 44100 -c 2 "$work/feed.wav" norm -3
  # -t: no Xing/Info header, so the clip loops without a silent frame.
  lame --quiet -t -b 128 --cbr --resample 44.1 "$work/feed.wav" "$work/feed.mp3"
  mv "$work/feed.mp3" "$target"
  made=$((made + 1))
done <"$work/feeds.tsv"

echo "make-demo-audio: $made new clip(s) in $out"

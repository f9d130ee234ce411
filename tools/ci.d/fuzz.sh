#!/usr/bin/env bash
# Bounded fuzzing in CI: builds the libFuzzer targets and runs each for
# FUZZ_SECONDS (default 30) from the seed corpus. A crash fails the step and
# leaves its input in build-fuzz/artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${TALVEX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-30}
source "$root/tools/fuzz/targets.sh"
bash "$root/tools/fuzz/build.sh"
mkdir -p "$out/artifacts"
status=0
for t in "${FUZZ_TARGETS[@]}"; do
  work=$(mktemp -d)
  echo "fuzz: $t for ${seconds}s"
  if ! "$out/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/" "$work" "$(fuzz_seeds "$t" "$root")" \
      >"$out/$t.log" 2>&1; then
    echo "fuzz: $t FAILED"; tail -40 "$out/$t.log"; status=1
  else
    grep -E 'stat::number_of_executed_units' "$out/$t.log" || true
  fi
  rm -rf "$work"
done
exit $status

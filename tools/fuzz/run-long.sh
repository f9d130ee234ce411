#!/usr/bin/env bash
# Longer fuzzing sessions than CI's: each target for FUZZ_SECONDS (default
# 600) with a working corpus in build-fuzz/corpus-<target>, seeded from the
# fixtures. Crashes land in build-fuzz/artifacts/.
# Usage: tools/fuzz/run-long.sh [target...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${TALVEX_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-600}
source "$root/tools/fuzz/targets.sh"
bash "$root/tools/fuzz/build.sh" "$@"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${FUZZ_TARGETS[@]}")
mkdir -p "$out/artifacts"
for t in "${targets[@]}"; do
  corpus="$out/corpus-$t"
  mkdir -p "$corpus"
  "$out/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/" \
    "$corpus" "$(fuzz_seeds "$t" "$root")"
done

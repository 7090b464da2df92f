#!/usr/bin/env bash
# Builds every libFuzzer target (clang, ASan + UBSan) and runs each for a bounded number of
# runs on its corpus. RUNS and SECONDS_PER_TARGET bound the work.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-20000}
seconds=${SECONDS_PER_TARGET:-60}
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc)"
shopt -s nullglob
targets=(build/fuzz/bin/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz targets yet"
  exit 0
fi
failed=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus=$(find . -path ./build -prune -o -type d -path "*/tests/corpus/$name" -print | head -n 1)
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "fuzz-smoke: $name ($runs runs, at most ${seconds}s)"
  if ! "$t" -runs="$runs" -max_total_time="$seconds" -rss_limit_mb=2048 "$work" > "$work.log" 2>&1; then
    tail -n 40 "$work.log"
    failed=1
  fi
  rm -rf "$work" "$work.log"
done
exit $failed

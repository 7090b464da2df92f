#!/usr/bin/env bash
# Builds every libFuzzer target (clang, ASan + UBSan) and runs each on a copy of its seed
# corpus for a share of one time budget, several targets at once.
#   FUZZ_BUDGET_SECONDS  wall-clock seconds for the whole smoke, build included (default
#                        200 + 50 a core, at most 600, so a small machine keeps CI in its
#                        time); what the build leaves is shared among the targets, each
#                        getting between 10 and 120 seconds (a low floor: on a small machine the
#                        build takes most of the budget, and the targets' floor is what overruns it)
#   FUZZ_JOBS            targets run side by side (default: the number of cores)
#   SECONDS_PER_TARGET   fixes each target's time instead of sharing the budget
#   RUNS                 also stops each target after this many runs (default: no limit)
# A few thousand runs are not enough: faults that need two mutations of a seed (a section
# written twice, a second byte-order mark) take tens of thousands, so each target gets time,
# not a run count. A failing target's input is kept under build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS
cores=$(nproc)
budget=${FUZZ_BUDGET_SECONDS:-$(( 200 + 50 * cores < 600 ? 200 + 50 * cores : 600 ))}
jobs=${FUZZ_JOBS:-$(nproc)}
runs=${RUNS:--1}
[ "$jobs" -ge 1 ] || jobs=1

cmake --preset fuzz
# Only the fuzz targets and what they link.
mapfile -t names < <(cmake --build --preset fuzz --target help 2>/dev/null | sed -n 's/^\([A-Za-z0-9_]*_fuzz\):.*/\1/p' | sort -u)
if [ ${#names[@]} -gt 0 ]; then
  cmake --build --preset fuzz -j "$(nproc)" --target "${names[@]}"
else
  cmake --build --preset fuzz -j "$(nproc)"
fi
shopt -s nullglob
targets=(build/fuzz/bin/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz targets yet"
  exit 0
fi

count=${#targets[@]}
rounds=$(( (count + jobs - 1) / jobs ))
left=$(( budget - (SECONDS - started) - 15 ))
seconds=${SECONDS_PER_TARGET:-$(( left / rounds ))}
[ "$seconds" -ge 10 ] || seconds=10
[ -n "${SECONDS_PER_TARGET:-}" ] || [ "$seconds" -le 120 ] || seconds=120
echo "fuzz-smoke: $count targets, $jobs at a time, ${seconds}s each"

artifacts="$PWD/build/fuzz/artifacts"
mkdir -p "$artifacts"
# The targets' copies of their corpora, their logs and what they write (their $TMPDIR) stay in
# the build tree, and go when the smoke ends.
scratch=$(mktemp -d "$PWD/build/fuzz/smoke-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tmp"

run_target() {
  local t=$1 name corpus work
  name=$(basename "$t")
  corpus=$(find . -path ./build -prune -o -type d -path "*/tests/corpus/$name" -print | head -n 1)
  work="$scratch/$name"
  mkdir -p "$work"
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  if TMPDIR="$scratch/tmp" "$t" -runs="$runs" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts/$name-" "$work" > "$scratch/$name.log" 2>&1; then
    echo "fuzz-smoke: $name passed ($(grep -o 'Done [0-9]* runs' "$scratch/$name.log" | tail -n 1))"
    return 0
  fi
  echo "fuzz-smoke: $name FAILED"
  tail -n 40 "$scratch/$name.log"
  return 1
}

failed=0
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed

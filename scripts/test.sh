#!/usr/bin/env bash
# Builds kavuno with its tests and runs every test: unit, scenario (several processes on
# loopback) and window tests under Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
source scripts/jobs.sh
cmake --preset default
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$test_jobs"

#!/usr/bin/env bash
# Builds the platform layer, both kernels, the community library and the scenario programs with
# ThreadSanitizer and runs their tests. Reports stop a test at the first race (halt_on_error);
# scripts/tsan.supp names the few reports that come from inside Qt and the system, not from our
# code.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
  ctest --preset tsan -j "$jobs" -L 'platform|peer|server|community|e2e'

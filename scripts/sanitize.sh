#!/usr/bin/env bash
# Builds every library and its tests with AddressSanitizer + UndefinedBehaviorSanitizer and runs
# the tests. Benchmarks and fuzz targets have passes of their own and are not built here. The
# preset compiles with clang, which builds the instrumented tree in about half gcc's time (the
# build is most of this pass on a small machine) and adds the float-to-integer range check.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Instrumented programs run slower: the scenario tests' waits for their children stretch by
# this factor (a bound, never what a test asserts).
export KVO_TEST_WAIT_SCALE=3
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$test_jobs"

#!/usr/bin/env bash
# Builds the platform layer, both kernels, the community library and the scenario programs with
# ThreadSanitizer and runs their tests. A report ends the program that made it (halt_on_error),
# so a race fails its test. scripts/tsan.supp lists what is left out and why.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
# Qt and the system libraries are not instrumented: what their own code does between threads
# (event queues, thread pools) is invisible to TSan and would show as races in their memory.
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
# Instrumented programs run several times slower: the scenario tests' waits for their children
# stretch by this factor (a bound, never what a test asserts).
export KVO_TEST_WAIT_SCALE=4
cmake --preset tsan
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$test_jobs" -L 'platform|shared|peer|server|community|e2e'

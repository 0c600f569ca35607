#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan, optimised with debug information) and runs the whole test
# suite there. Any sanitizer finding aborts the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
trap 'echo "sanitize.sh: FAILED after $((SECONDS - start)) s" >&2' ERR
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTARSIM_SANITIZE=ON -DSTARSIM_BUILD_BENCH=OFF
cmake --build build-asan -j2

# Leaks are errors except those tests/lsan.supp names: the D-Bus library
# under Qt's platform integration keeps allocations for the process's life.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure --timeout 600 -j2

echo "sanitize.sh: all tests passed under AddressSanitizer and UndefinedBehaviorSanitizer ($((SECONDS - start)) s)"

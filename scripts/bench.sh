#!/usr/bin/env bash
# Builds the release build and runs the benchmarks: Google Benchmark's report,
# then one table of ms per pass (reference sweep against the shipping one)
# and the headless runner's passes per second at 1000 stars.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)" --target starsim_bench
exec ./build/bench/starsim_bench --benchmark_min_time=1 "$@"

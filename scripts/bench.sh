#!/usr/bin/env bash
# Builds the release build and runs the benchmarks: Google Benchmark's report,
# one table of ms per pass (reference sweep against the shipping one) with
# the headless runner's passes per second at 1000 stars, and then the desktop
# program under Xvfb against the headless runner on the same inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target starsim_bench starsim_desktop_bench starsim-batch
./build/bench/starsim_bench --benchmark_min_time=1 "$@"

# The desktop program runs for a few seconds; the headless runner then makes
# exactly as many passes from the same fields, so both do the same work.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
echo
echo "| stars | desktop passes/s | headless passes/s (same passes) | desktop / headless |"
echo "|---|---|---|---|"
for stars in 1000 10; do
  line=$(DISPLAY=$display ./build/bench/starsim_desktop_bench "$stars" 5 2>/dev/null)
  passes=$(awk '{print $5}' <<<"$line")
  desktop=$(awk '{print $9}' <<<"$line")
  headless=$(./build/starsim-batch --stars "$stars" --passes "$passes" | awk '{print $4}')
  ratio=$(awk -v d="$desktop" -v h="$headless" 'BEGIN { printf "%.0f %%", 100 * d / h }')
  echo "| $stars | $desktop | $headless | $ratio |"
done

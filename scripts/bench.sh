#!/usr/bin/env bash
# Builds the release build and runs the benchmarks: Google Benchmark's report,
# one table of ms per pass (reference sweep against the shipping one) with
# the headless runner's passes per second at 1000 stars, the desktop program
# under Xvfb against the headless runner on the same inputs, the desktop's
# passes per second with the Graphs window open against closed, what the
# runner's series and GIF cost (scripts/bench-outputs.sh), the Python
# package against the runner (bench/bench_python.py), and the browser page
# against the native runner (scripts/bench-web.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target starsim_bench starsim_desktop_bench starsim-batch starsim_python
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
  headless=$(./build/starsim-batch --stars "$stars" --passes "$passes" |
    awk '{ for (i = 1; i < NF; i++) if ($i == "passes/s") print $(i + 1) }')
  ratio=$(awk -v d="$desktop" -v h="$headless" 'BEGIN { printf "%.0f %%", 100 * d / h }')
  echo "| $stars | $desktop | $headless | $ratio |"
done

# Pace: passes per second asked for against those made in the desktop
# program, from one second into an 11-second run to its end (0: as fast as
# possible), and the processor share of a paused run.
echo
echo "| stars | requested passes/s | achieved passes/s |"
echo "|---|---|---|"
for stars in 10 1000; do
  for pace in 1 10 1000 2000 100000 0; do
    line=$(DISPLAY=$display ./build/bench/starsim_desktop_bench "$stars" 11 "$pace" 2>/dev/null)
    achieved=$(awk '{print $16}' <<<"$line")
    requested=$pace
    ((pace == 0)) && requested="as fast as possible"
    echo "| $stars | $requested | $achieved |"
  done
done
for stars in 10 1000; do
  DISPLAY=$display ./build/bench/starsim_desktop_bench "$stars" 11 pause 2>/dev/null
done

# The graphs: 1000 stars kept (merged ones replaced) as fast as possible,
# the history every run keeps not kept and kept by turns in one process;
# then the Graphs window closed and open by turns, and one paint of the
# window holding as many intervals as it ever keeps.
echo
DISPLAY=$display ./build/bench/starsim_desktop_bench 1000 2 history 2>/dev/null
DISPLAY=$display ./build/bench/starsim_desktop_bench 1000 2 graphs 2>/dev/null
# And as a user sees it: fresh runs with the window closed and open by
# turns, each with the processor time it and the run took.
for turn in 1 2 3; do
  for window in closed open; do
    /usr/bin/time -f "  $window: %U s user %S s system" \
      env DISPLAY=$display ./build/bench/starsim_desktop_bench 1000 8 $window 2>&1 | grep -v '^qt\.'
  done
done

echo
scripts/bench-outputs.sh

echo
/usr/bin/python3 bench/bench_python.py build

echo
scripts/bench-web.sh

#!/usr/bin/env bash
# Makes the README's "Experiments" figures from real runs of starsim-batch:
#   docs/experiment.gif          200 stars at eccentricity 0.4: the display over
#                                30,000 passes, a frame every 200th pass
#   docs/experiment-series.png   the same run's time series, a row every 10th pass
#   docs/sweep.png               1000 stars at eccentricities 0, 0.3, 0.6 and 0.9,
#                                5000 passes each, through scripts/sweep.sh
# Every run starts from the runner's start-up seed, so the figures come out
# the same on every machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target starsim-batch
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run=(build/starsim-batch --quiet --stars 200 --ecc 0.4 --passes 30000)
"${run[@]}" --every 200 --fps 15 --gif docs/experiment.gif
"${run[@]}" --every 10 --series "$work/experiment.csv"
/usr/bin/python3 scripts/plot-series.py -o docs/experiment-series.png --label "200 stars, eccentricity 0.4" \
  --title "The run of the animation" "$work/experiment.csv"

scripts/sweep.sh --batch "$PWD/build/starsim-batch" --ecc "0 0.3 0.6 0.9" --stars 1000 --passes 5000 --every 25 \
  --out "$work/sweep"
cp "$work/sweep/sweep.png" docs/sweep.png
ls -l docs/experiment.gif docs/experiment-series.png docs/sweep.png

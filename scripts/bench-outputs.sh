#!/usr/bin/env bash
# What the headless runner's outputs cost, at 1000 stars: passes per second
# with no output, a series row after every pass and after every 100th, and a
# GIF frame after every 10th (merged stars are replaced, so the count stays
# at 1000; the cases take turns over five rounds, and each reports its best
# round, since a busy machine only ever slows a run down); the size of a
# 10,000-frame GIF;
# and the peak memory of runs with a series row and a GIF frame after every
# pass, 1,000 passes against 100,000.
set -euo pipefail
cd "$(dirname "$0")/.."
batch=${STARSIM_BATCH:-build/starsim-batch}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate() { "$batch" "$@" | awk '{ for (i = 1; i < NF; i++) if ($i == "passes/s") print $(i + 1) }'; }
held=(--stars 1000 --end 30000 --passes 2000)
labels=("no series" "--series --every 1" "--series --every 100" "--gif --every 10")
cases=("" "--series $work/s.csv --every 1" "--series $work/s.csv --every 100" "--gif $work/g.gif --every 10")
best=(0 0 0 0)
for _ in 1 2 3 4 5; do
  for k in "${!cases[@]}"; do
    read -r -a extra <<<"${cases[k]}"
    r=$(rate "${held[@]}" "${extra[@]}")
    best[k]=$(awk -v a="${best[k]}" -v b="$r" 'BEGIN { print (b > a ? b : a) }')
  done
done
echo "| 1000 stars, 2000 passes | passes/s (best of 5) |"
echo "|---|---|"
for k in "${!cases[@]}"; do echo "| ${labels[k]} | ${best[k]} |"; done

"$batch" --quiet --stars 1000 --end 30000 --passes 10000 --every 1 --gif "$work/held.gif"
"$batch" --quiet --stars 1000 --passes 10000 --every 1 --gif "$work/falling.gif"
echo
echo "| 10,000-frame GIF (a frame after every pass, 312 x 279) | bytes |"
echo "|---|---|"
echo "| 1000 stars held | $(stat -c %s "$work/held.gif") |"
echo "| 1000 stars at the start, merging | $(stat -c %s "$work/falling.gif") |"

echo
echo "| --series and --gif after every pass, 1000 stars at the start | peak memory (max RSS) | series bytes | GIF bytes |"
echo "|---|---|---|---|"
for passes in 1000 100000; do
  peak=$(/usr/bin/time -f %M "$batch" --quiet --stars 1000 --passes "$passes" --every 1 --series "$work/m.csv" \
    --gif "$work/m.gif" 2>&1 >/dev/null | tail -1)
  echo "| $passes passes | $peak KiB | $(stat -c %s "$work/m.csv") | $(stat -c %s "$work/m.gif") |"
done

#!/usr/bin/env bash
# scripts/sweep.sh on a small grid of eccentricities, through GNU parallel
# and /usr/bin/python3: every point's series holds its rows, the plot is a
# PNG, and plot-series.py refuses a file that is not a series.
#   tests/sweep_test.sh SWEEP_SH STARSIM_BATCH WORK_DIR
set -euo pipefail
sweep=$1 batch=$2 work=$3
rm -rf "$work"
"$sweep" --batch "$batch" --ecc "0 0.4 0.8" --stars 60 --passes 200 --every 20 --out "$work"
for e in 0 0.4 0.8; do
  file=$work/series-ecc$e.csv
  rows=$(($(wc -l <"$file") - 1))
  ((rows == 10)) || { echo "FAIL: $file has $rows rows, not 10" >&2; exit 1; }
  # The eccentricity reached the runner: the points differ.
  [[ $e == 0 ]] || ! cmp -s "$file" "$work/series-ecc0.csv" || { echo "FAIL: $file equals ecc 0" >&2; exit 1; }
done
[[ $(head -c 8 "$work/sweep.png" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
  { echo "FAIL: sweep.png is not a PNG" >&2; exit 1; }
echo "a,b" >"$work/bad.csv"
if /usr/bin/python3 "$(dirname "$sweep")/plot-series.py" -o "$work/bad.png" "$work/bad.csv" 2>"$work/err"; then
  echo "FAIL: plot-series.py took a file that is not a series" >&2; exit 1
fi
grep -q "not a starsim-batch series" "$work/err" || { cat "$work/err" >&2; exit 1; }
[[ ! -e $work/bad.png ]]
echo "sweep_test.sh: passed"

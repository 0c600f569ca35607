#!/usr/bin/env bash
# Runs starsim-batch over a grid of eccentricities (and, optionally, seeds)
# with GNU parallel, one time series per point, and plots them together.
#
#   scripts/sweep.sh --ecc "0 0.5 0.9" --seeds "1 2 3" --stars 500 --passes 5000 --out sweep
#
# writes sweep/series-ecc<E>[-seed<S>].csv for every point and sweep/sweep.png.
#
# Options (defaults in brackets):
#   --ecc "E ..."     eccentricities ["0 0.5 0.9"]
#   --seeds "S ..."   seeds of the random generator (starsim-batch --seed); without
#                     this option every point runs from the runner's start-up seed
#   --stars N [300]   --passes N [2000]   --every K [10]
#   --out DIR         where the files go [sweep-out]
#   --batch PATH      the runner [build/starsim-batch when built, else starsim-batch on the PATH]
#   --jobs N          points run at once on this machine [one per core]
#   -- ARGS...        everything after -- goes to GNU parallel as it stands
#
# Spreading a sweep over several machines is GNU parallel's --sshlogin: with
# the Debian package installed on each of them,
#
#   scripts/sweep.sh --batch starsim-batch --ecc "0 0.3 0.6 0.9" -- --sshlogin :,4/host1,4/host2
#
# runs the points there (":" is this machine) and brings each series back
# into --out (parallel's --return). Needs Debian's parallel and
# python3-matplotlib; the plot runs under /usr/bin/python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

ecc="0 0.5 0.9"
seeds=""
stars=300
passes=2000
every=10
out=sweep-out
batch=""
jobs=""
extra=()
while (($#)); do
  case $1 in
    --ecc) ecc=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --stars) stars=$2; shift 2 ;;
    --passes) passes=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --batch) batch=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "sweep.sh: unknown option '$1' (--help lists them)" >&2; exit 2 ;;
  esac
done
if [[ -z $batch ]]; then
  if [[ -x $here/../build/starsim-batch ]]; then batch=$(cd "$here/../build" && pwd)/starsim-batch; else batch=starsim-batch; fi
fi
read -r -a eccs <<<"$ecc"
read -r -a seedList <<<"$seeds"
((${#eccs[@]})) || { echo "sweep.sh: --ecc names no eccentricity" >&2; exit 2; }
for value in "${eccs[@]}" "${seedList[@]}"; do
  # The values become parts of file names.
  [[ $value =~ ^[-+.0-9eE]+$ ]] || { echo "sweep.sh: '$value' is not a number" >&2; exit 2; }
done

mkdir -p "$out"
cd "$out"
# Each point writes its series under a name of its own, relative to --out,
# so parallel's --return can bring it back from another machine.
command=("$batch" --quiet --stars "$stars" --passes "$passes" --every "$every" --ecc "{1}")
axes=(::: "${eccs[@]}")
name="series-ecc{1}.csv"
if ((${#seedList[@]})); then
  command+=(--seed "{2}")
  axes+=(::: "${seedList[@]}")
  name="series-ecc{1}-seed{2}.csv"
fi
command+=(--series "$name")
# Points run on other machines send their series back and leave nothing there.
remote=()
for arg in "${extra[@]}"; do
  case $arg in -S|--sshlogin*|--slf|--sshloginfile*) remote=(--return "$name" --cleanup) ;; esac
done
parallel --will-cite --halt soon,fail=1 ${jobs:+-j "$jobs"} "${remote[@]}" "${extra[@]}" "${command[@]}" "${axes[@]}"

files=()
labels=()
for e in "${eccs[@]}"; do
  if ((${#seedList[@]})); then
    for s in "${seedList[@]}"; do
      files+=("series-ecc$e-seed$s.csv")
      labels+=(--label "ecc $e seed $s")
    done
  else
    files+=("series-ecc$e.csv")
    labels+=(--label "ecc $e")
  fi
done
/usr/bin/python3 "$here/plot-series.py" -o sweep.png --title "$stars stars, $passes passes" "${labels[@]}" "${files[@]}"
echo "sweep.sh: ${#files[@]} series and sweep.png in $PWD"

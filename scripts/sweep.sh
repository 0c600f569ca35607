#!/usr/bin/env bash
# Runs starsim-batch over a grid of eccentricities (and, optionally, seeds)
# with GNU parallel, one time series per point, and plots them together.
#
#   scripts/sweep.sh --ecc "0 0.5 0.9" --seeds "1 2 3" --stars 500 --passes 5000 --out sweep
#
# writes sweep/series-ecc<E>[-seed<S>].csv for every point, sweep/sweep.png
# and parallel's job log of the points (sweep/joblog).
#
# Options (defaults in brackets):
#   --ecc "E ..."     eccentricities ["0 0.5 0.9"]
#   --seeds "S ..."   seeds of the random generator (starsim-batch --seed); without
#                     this option every point runs from the runner's start-up seed
#   --stars N [300]   --passes N [2000]   --every K [10]
#   --out DIR         where the files go [sweep-out]
#   --batch PATH      the runner on this machine [build/starsim-batch when built,
#                     else starsim-batch on the PATH]
#   --jobs N          points run at once on each machine [one per core]
#   --hosts FILE      spread the points over the machines FILE names, one
#                     sshlogin of GNU parallel a line (":" is this machine,
#                     "4/user@host" runs 4 points at once on host); parallel's
#                     --sshloginfile
#   --remote-batch PATH
#                     the runner on the other machines [starsim-batch, the
#                     Debian package's, on their PATH]
#   --joblog FILE     parallel's job log: which point ran where, how long, and
#                     its exit status [OUT/joblog]
#   --resume          go on with an interrupted or failed sweep: run only the
#                     points that have no finished series yet (same grid and
#                     job log as before; parallel's --resume)
#   -- ARGS...        everything after -- goes to GNU parallel as it stands
#
# On the other machines each point runs in a temporary folder of its own
# (parallel's --workdir ...), its series comes back into --out with rsync
# (--return) and the folder is removed (--cleanup). Each machine needs the
# runner, rsync and key login over ssh: README.md, "Sweeps over several
# machines". A point that fails is named with its machine and parameters,
# and the script exits with status 1 before plotting; --resume then runs
# what is missing. Needs Debian's parallel, rsync and python3-matplotlib;
# the plot runs under /usr/bin/python3.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

ecc="0 0.5 0.9"
seeds=""
stars=300
passes=2000
every=10
out=sweep-out
batch=""
remote_batch=starsim-batch
hosts=""
joblog=""
resume=0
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
    --remote-batch) remote_batch=$2; shift 2 ;;
    --hosts) hosts=$2; shift 2 ;;
    --joblog) joblog=$2; shift 2 ;;
    --resume) resume=1; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    --) shift; extra=("$@"); break ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "sweep.sh: unknown option '$1' (--help lists them)" >&2; exit 2 ;;
  esac
done
# The points run inside --out: every path given relative to here is made
# absolute first.
absolute() { if [[ $1 == /* ]]; then printf '%s' "$1"; else printf '%s' "$PWD/$1"; fi; }
if [[ -z $batch ]]; then
  if [[ -x $here/../build/starsim-batch ]]; then batch=$(cd "$here/../build" && pwd)/starsim-batch; else batch=starsim-batch; fi
elif [[ $batch == */* ]]; then
  batch=$(absolute "$batch")
fi
if [[ -n $hosts ]]; then
  [[ -r $hosts ]] || { echo "sweep.sh: cannot read the host file '$hosts'" >&2; exit 2; }
  hosts=$(absolute "$hosts")
fi
joblog=$(absolute "${joblog:-$out/joblog}")
read -r -a eccs <<<"$ecc"
read -r -a seedList <<<"$seeds"
((${#eccs[@]})) || { echo "sweep.sh: --ecc names no eccentricity" >&2; exit 2; }
for value in "${eccs[@]}" "${seedList[@]}"; do
  # The values become parts of file names and of the points' shell commands.
  [[ $value =~ ^[-+.0-9eE]+$ ]] || { echo "sweep.sh: '$value' is not a number" >&2; exit 2; }
done
# Two points of one name would write one file.
declare -A seen=()
for value in "${eccs[@]/#/--ecc }" "${seedList[@]/#/--seeds }"; do
  [[ -z ${seen[$value]:-} ]] || { echo "sweep.sh: ${value#* } is named twice in ${value%% *}" >&2; exit 2; }
  seen[$value]=1
done

# The points in parallel's order (its job numbers): eccentricity, then seed.
# Each writes its series under a name of its own, relative to the folder it
# runs in, so that parallel's --return can bring it back from another machine.
common="--quiet --stars $(printf '%q' "$stars") --passes $(printf '%q' "$passes") --every $(printf '%q' "$every")"
names=() labels=() pointArgs=()
for e in "${eccs[@]}"; do
  for s in "${seedList[@]:-}"; do
    if ((${#seedList[@]})); then
      names+=("series-ecc$e-seed$s.csv")
      labels+=("ecc $e seed $s")
      pointArgs+=("$common --ecc $e --seed $s --series series-ecc$e-seed$s.csv")
    else
      names+=("series-ecc$e.csv")
      labels+=("ecc $e")
      pointArgs+=("$common --ecc $e --series series-ecc$e.csv")
    fi
  done
done
points=${#names[@]}
args="$common --ecc {1}"
axes=(::: "${eccs[@]}")
name="series-ecc{1}.csv"
if ((${#seedList[@]})); then
  args+=" --seed {2}"
  axes+=(::: "${seedList[@]}")
  name="series-ecc{1}-seed{2}.csv"
fi
args+=" --series $name"

remote=0
[[ -z $hosts ]] || remote=1
for arg in "${extra[@]}"; do
  case $arg in -S|--sshlogin*|--slf*) remote=1 ;; esac
done

mkdir -p "$out"
cd "$out"
outDir=$PWD
options=(--will-cite --halt 'soon,fail=1' --joblog "$joblog")
[[ -z $jobs ]] || options+=(-j "$jobs")
[[ -z $hosts ]] || options+=(--sshloginfile "$hosts")
if ((remote)); then
  # Other machines run each point in a temporary folder of their own, send
  # the series back and remove the folder. The working folder option holds
  # for this machine's points as well, so those go back into --out.
  options+=(--workdir ... --return "$name" --cleanup)
  command="if [ \"\$PARALLEL_SSHLOGIN\" = : ]; then cd $(printf '%q' "$outDir") && $(printf '%q' "$batch") $args;"
  command+=" else $(printf '%q' "$remote_batch") $args; fi"
else
  command="$(printf '%q' "$batch") $args"
fi

finished=()
if ((resume)) && [[ -e $joblog ]]; then
  # A point is finished when the job log says that it ended well and its
  # series is here. The job log keeps only those lines, so that parallel's
  # --resume runs every other point again, wherever it failed.
  lines=()
  {
    IFS= read -r header || header=""
    while IFS= read -r line; do
      IFS=$'\t' read -r seq host _ _ _ _ exitval signal cmd <<<"$line"
      if ! [[ $seq =~ ^[0-9]+$ ]] || ((seq < 1 || seq > points)) || [[ "$cmd;" != *" ${pointArgs[seq - 1]};"* ]]; then
        echo "sweep.sh: $joblog is the job log of another grid (its job $seq is no point of this one):" \
          "resume with that sweep's options, or start afresh without --resume" >&2
        exit 2
      fi
      if [[ $exitval == 0 && $signal == 0 && -f ${names[seq - 1]} && -z ${finished[seq]:-} ]]; then
        finished[seq]=1
        lines+=("$line")
      fi
    done
  } <"$joblog"
  {
    [[ -z $header ]] || printf '%s\n' "$header"
    ((${#lines[@]} == 0)) || printf '%s\n' "${lines[@]}"
  } >"$joblog"
  options+=(--resume)
  echo "sweep.sh: resuming: ${#finished[@]} of $points points finished, running the other $((points - ${#finished[@]}))"
fi
# A series that is not of a finished point would be stale or cut short, and
# a fresh sweep starts with a fresh job log.
((resume)) || rm -f "$joblog"
stale=(sweep.png)
for seq in $(seq "$points"); do
  [[ -n ${finished[seq]:-} ]] || stale+=("${names[seq - 1]}")
done
rm -f -- "${stale[@]}"

status=0
parallel "${options[@]}" "${extra[@]}" "$command" "${axes[@]}" || status=$?

# Every point is accounted for: the last line of the job log about it tells
# where it ran and how it ended.
declare -A lastHost lastExit
if [[ -f $joblog ]]; then
  while IFS=$'\t' read -r seq host _ _ _ _ exitval signal _; do
    [[ $seq =~ ^[0-9]+$ ]] || continue
    [[ $host == : ]] && host="this machine"
    lastHost[$seq]=$host
    lastExit[$seq]="exit status $exitval"
    [[ $signal == 0 ]] || lastExit[$seq]="signal $signal"
  done <"$joblog"
fi
missing=0 notRun=0
for seq in $(seq "$points"); do
  file=${names[seq - 1]}
  [[ ! -f $file || -z ${lastHost[$seq]:-} || ${lastExit[$seq]} != "exit status 0" ]] || continue
  missing=$((missing + 1))
  if [[ -z ${lastHost[$seq]:-} ]]; then
    notRun=$((notRun + 1))
  elif [[ ${lastExit[$seq]} != "exit status 0" ]]; then
    echo "sweep.sh: point ${labels[seq - 1]} failed on ${lastHost[$seq]} (${lastExit[$seq]})" >&2
  else
    echo "sweep.sh: point ${labels[seq - 1]} ran on ${lastHost[$seq]}, but its series $file did not come back" >&2
  fi
done
if ((missing || status)); then
  echo "sweep.sh: $((points - missing)) of $points points finished, $notRun not started; the job log is $joblog." \
    "Once the cause is fixed, the same command with --resume runs the other $missing." >&2
  exit 1
fi

plotArgs=()
for k in "${!names[@]}"; do plotArgs+=(--label "${labels[k]}"); done
/usr/bin/python3 "$here/plot-series.py" -o sweep.png --title "$stars stars, $passes passes" "${plotArgs[@]}" "${names[@]}"
echo "sweep.sh: $points series and sweep.png in $PWD"

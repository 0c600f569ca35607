#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs each for a
# bounded time on the committed corpus in tests/fuzz/corpus/<target>.
#
#   scripts/fuzz.sh [--time SECONDS] [--update-corpus]
#
# --time           seconds per target (default 45; the setup reader, a small
#                  format, a quarter of it)
# --update-corpus  merge the inputs that reached new code into the committed
#                  corpus (keeps it minimal: only inputs adding coverage;
#                  the seed-* files are the hand-written hostile texts)
#
# A crash, a sanitizer report, a broken rule or a hang makes the script exit
# non-zero; the input that caused it is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=45
update=0
while (($#)); do
  case "$1" in
    --time) seconds="$2"; shift 2 ;;
    --update-corpus) update=1; shift ;;
    *) echo "usage: scripts/fuzz.sh [--time SECONDS] [--update-corpus]" >&2; exit 2 ;;
  esac
done

start=$SECONDS
trap 'echo "fuzz.sh: FAILED after $((SECONDS - start)) s" >&2' ERR
cmake -S tests/fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j2

artifacts="$PWD/build-fuzz/artifacts"
mkdir -p "$artifacts"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"

failed=()
for name in text_to_number run_start snapshot setup; do
  corpus="tests/fuzz/corpus/$name"
  time=$seconds
  if [[ $name == setup ]]; then
    time=$(((seconds + 3) / 4))
  fi
  # A snapshot holds 1001 star slots and the generator's state: its inputs
  # are tens of kilobytes.
  maxlen=12000
  keeplen=1200
  if [[ $name == snapshot ]]; then
    maxlen=65536
    keeplen=65536
  fi
  found="build-fuzz/found/$name"
  rm -rf "$found"
  mkdir -p "$found"
  echo "== fuzz_$name: $time s on $(find "$corpus" -type f | wc -l) corpus inputs"
  # New inputs go to the scratch directory (the first one named); the
  # committed corpus is only read. One input may take at most 10 s.
  if ! "build-fuzz/fuzz_$name" "$found" "$corpus" \
      -max_total_time="$time" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 -dict="tests/fuzz/$name.dict" \
      -print_final_stats=1 -artifact_prefix="$artifacts/${name}-" 2>"build-fuzz/fuzz_$name.log"; then
    tail -n 60 "build-fuzz/fuzz_$name.log" >&2
    failed+=("$name")
    continue
  fi
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)' "build-fuzz/fuzz_$name.log" || true
  if ((update)); then
    # Kept inputs are cut to $keeplen bytes: the long texts are in the seeds.
    "build-fuzz/fuzz_$name" -merge=1 -max_len="$keeplen" "$corpus" "$found" 2>>"build-fuzz/fuzz_$name.log"
    echo "   corpus now $(find "$corpus" -type f | wc -l) inputs"
  fi
done

if ((${#failed[@]})); then
  echo "fuzz.sh: FAILED in ${failed[*]} ($((SECONDS - start)) s); inputs in $artifacts" >&2
  exit 1
fi
echo "fuzz.sh: no crash, hang or broken rule found ($((SECONDS - start)) s)"

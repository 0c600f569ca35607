#!/usr/bin/env bash
# The 64-bit ARM build, tested on this x86-64 machine:
#   1. cross-builds everything that needs no Qt for aarch64 (build-arm64,
#      cmake/toolchain-aarch64.cmake, Release) and checks that no engine
#      object holds a fused multiply-add or refers to a transcendental
#      function of the C library (on both processors);
#   2. runs the arm64 test suite under qemu-aarch64 (ctest uses the emulator
#      by itself) and names the sweep paths that ran;
#   3. runs the arm64 starsim-batch under qemu-aarch64 and the x86-64 one for
#      the same options and compares their dumps and pictures byte for byte.
#
#   scripts/cross-test.sh [X86_BUILD_DIR]     (default: build, the release build)
#
# On any machine that is not x86-64 there is nothing to cross-build: the
# native build there runs the same suite itself.
set -euo pipefail
cd "$(dirname "$0")/.."
x86dir="${1:-build}"
armdir=build-arm64

if [ "$(uname -m)" != x86_64 ]; then
  echo "cross-test.sh: this machine is $(uname -m), not x86-64: nothing to cross-build"
  exit 0
fi

start=$SECONDS
trap 'echo "cross-test.sh: FAILED after $((SECONDS - start)) s" >&2' ERR
scripts/setup.sh

# The x86-64 runner to compare with: the release build's, built if missing.
[ -f "$x86dir/CMakeCache.txt" ] || cmake -S . -B "$x86dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$x86dir" -j2 --target starsim-batch

cmake -S . -B "$armdir" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake \
  -DSTARSIM_DESKTOP=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$armdir" -j2
readelf -h "$armdir/starsim-batch" | grep -q 'Machine:.*AArch64' || {
  echo "$armdir/starsim-batch is not an AArch64 program" >&2
  exit 1
}

# A fused multiply-add rounds once where the engine rounds twice: one in the
# engine's code would change its bits. -ffp-contract=off must keep them out on
# both processors (AArch64 GCC fuses by default).
no_fused() {  # objdump, instruction pattern, build directory
  local objects
  mapfile -t objects < <(find "$3/CMakeFiles" -path '*/starsim_engine.dir/*' -name '*.o' -o \
    -path '*/starsim_runtime.dir/*' -name '*.o' -o -path '*/starsim-batch.dir/*' -name '*.o')
  ((${#objects[@]} >= 10)) || { echo "engine objects not found in $3" >&2; exit 1; }
  if "$1" -d --no-show-raw-insn "${objects[@]}" | grep -E "$2"; then
    echo "fused multiply-add instructions in the engine objects of $3" >&2
    exit 1
  fi
  echo "== no fused multiply-add in ${#objects[@]} engine objects of $3"
}
no_fused aarch64-linux-gnu-objdump $'\t(fn?madd|fn?msub|fmla|fmls)[ \t]' "$armdir"
no_fused objdump $'\tvfn?m(add|sub)' "$x86dir"

# The engine computes its own correctly rounded sine and cosine and needs no
# other transcendental function: one taken from the C library, in any variant
# (sinf, sincos, __sin_fma, std::cos(float), atan2l, ...), would make its bits
# depend on that library and on the code it picks for the processor. Engine
# objects are those compiled from engine/*.cpp, whichever target holds them.
libm_names='(^|[^[:alnum:]_])_*(a?(sin|cos|tan)h?|atan2|sincos|exp(2|10|m1)?|log(2|10|1p|b)?|pow|hypot)'
libm_names+='(f|l|f?[0-9]+x?|_[[:alnum:]_]*)?($|[(@])'
libm_calls() {  # nm, objects...: the C library's transcendental functions they refer to
  local nm=$1
  shift
  "$nm" -C --undefined-only "$@" | grep -E "$libm_names"
}
no_libm_calls() {  # nm, build directory
  local objects=() src object
  for src in engine/*.cpp; do
    object=$(find "$2" -path "*/CMakeFiles/*/engine/$(basename "$src").o" -print -quit)
    [ -n "$object" ] || { echo "no object of $src in $2" >&2; exit 1; }
    objects+=("$object")
  done
  if libm_calls "$1" "${objects[@]}"; then
    echo "engine objects of $2 refer to the C library's transcendental functions" >&2
    exit 1
  fi
  echo "== no C library sine, cosine, tangent, exponential, logarithm, power or hypot in ${#objects[@]} engine objects of $2"
}
# The pattern must catch what the compiler really emits for such calls.
probe=$(mktemp -d)
printf '#include <cmath>\ndouble f(double x, float y) { return std::sin(x) + std::cos(y) + std::atan2(x, x); }\n' \
  >"$probe/probe.cpp"
g++ -O2 -c "$probe/probe.cpp" -o "$probe/probe.o"
[ "$(libm_calls nm "$probe/probe.o" | wc -l)" -eq 3 ] || { echo "the library-call pattern misses calls" >&2; exit 1; }
rm -rf "$probe"
no_libm_calls aarch64-linux-gnu-nm "$armdir"
no_libm_calls nm "$x86dir"

# The tests labelled threads start threads, on which qemu-aarch64 (7.2, as
# Debian 12 has it) hangs here even for a program of four lines; they run
# natively in the release and sanitizer suites.
ctest --test-dir "$armdir" --output-on-failure --timeout 900 -j2 -LE threads
grep -h '^sweep paths compared with the reference' "$armdir/Testing/Temporary/LastTest.log" |
  sed 's/^/== arm64 /'

# The same options on both processors must give the same bytes.
out="$armdir/compare"
rm -rf "$out"
mkdir -p "$out"
scenarios=(
  "crowded|--stars 1000 --passes 60"
  "mcor3-ecc-2|--stars 300 --mcor 3 --ecc -2 --passes 300"
  "replacements|--stars 200 --end 400 --passes 300"
  "display-800x600|--stars 1000 --width 800 --height 600 --passes 60"
)
for scenario in "${scenarios[@]}"; do
  name="${scenario%%|*}"
  read -ra args <<<"${scenario#*|}"
  "$x86dir/starsim-batch" "${args[@]}" --dump "$out/$name-x86_64.json" --png "$out/$name-x86_64.png" >/dev/null
  qemu-aarch64 "$armdir/starsim-batch" "${args[@]}" --dump "$out/$name-aarch64.json" --png "$out/$name-aarch64.png" >/dev/null
  for ext in json png; do
    cmp "$out/$name-x86_64.$ext" "$out/$name-aarch64.$ext" || {
      echo "$name: the $ext of arm64 and x86-64 differ (in $out)" >&2
      exit 1
    }
  done
  counts=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["counts"])' "$out/$name-x86_64.json")
  echo "== $name (${args[*]}): dump and picture identical on arm64 and x86-64," \
    "$(stat -c %s "$out/$name-x86_64.json") + $(stat -c %s "$out/$name-x86_64.png") bytes; $counts"
done

echo "cross-test.sh: arm64 suite passed under qemu-aarch64, dumps and pictures identical ($((SECONDS - start)) s)"

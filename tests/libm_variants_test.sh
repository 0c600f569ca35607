#!/usr/bin/env bash
# The same bits whichever code the C library picks for this processor: the
# runner's dump and picture for a few seeded scenarios, with the library's
# default code and with its code for processors without FMA and AVX2
# (GLIBC_TUNABLES), must be identical byte for byte.
#   tests/libm_variants_test.sh STARSIM_BATCH WORK_DIR
set -euo pipefail
batch=$1 work=$2
without_fma=glibc.cpu.hwcaps=-AVX2,-FMA,-FMA4
rm -rf "$work"
mkdir -p "$work"

# Whether the variable changes the C library's sine here (it does on a
# processor with FMA): then the comparison below has teeth.
library_sines() {
  /usr/bin/python3 -c 'import math, hashlib; print(hashlib.sha256(repr(
    [math.sin(2 * math.pi * k / 2**16) for k in range(2**16)]).encode()).hexdigest())'
}
if [[ $(library_sines) != $(GLIBC_TUNABLES=$without_fma library_sines) ]]; then
  echo "== the C library's sine differs with GLIBC_TUNABLES=$without_fma on this processor"
else
  echo "== the C library's sine is the same with GLIBC_TUNABLES=$without_fma on this processor"
fi

scenarios=(
  "default|--stars 1000 --passes 300"
  "seed1|--stars 1000 --passes 300 --seed 1"
  "seed2|--stars 1000 --passes 300 --seed 2"
  "mcor3-ecc-2|--stars 300 --mcor 3 --ecc -2 --passes 300 --seed 3"
  "replacements|--stars 200 --end 400 --passes 300 --seed 4"
)
for scenario in "${scenarios[@]}"; do
  name=${scenario%%|*}
  read -ra args <<<"${scenario#*|}"
  "$batch" "${args[@]}" --dump "$work/$name.json" --png "$work/$name.png" >/dev/null
  GLIBC_TUNABLES=$without_fma "$batch" "${args[@]}" --dump "$work/$name-nofma.json" --png "$work/$name-nofma.png" \
    >/dev/null
  for ext in json png; do
    cmp "$work/$name.$ext" "$work/$name-nofma.$ext" || {
      echo "FAIL: $name: the $ext differs with GLIBC_TUNABLES=$without_fma (in $work)" >&2
      exit 1
    }
  done
  echo "== $name (${args[*]}): dump and picture identical with and without the C library's FMA code"
done
echo "libm_variants_test.sh: passed"

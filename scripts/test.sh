#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the style tools (clang-format and clang-tidy, scripts/lint.sh) and
#      the release build's whole suite (unit, widget, runner and end-to-end
#      tests of the real program under Xvfb; the engine's sine and cosine
#      against MPFR on every placement angle and a few million random
#      doubles, on all cores; the runner's outputs with glibc's code for
#      processors without FMA);
#   1b. the Python package (pytest): seeded runs against the runner byte for
#      byte, saved runs both ways, runs in turn and in threads, sweeps on
#      local workers and a Dask cluster of two worker processes (one killed
#      midway), hostile arguments and files, the quick-start notebook;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (the sine and cosine on a sample);
#   3. on x86-64, the 64-bit ARM build: cross-built, its engine objects free
#      of fused multiply-adds and of the C library's transcendental functions
#      (those of the release build too), its suite run under qemu-aarch64,
#      its runner's dumps and pictures compared byte for byte with the x86-64
#      runner's;
#   4. a bounded libFuzzer run of each fuzz target on the committed corpus;
#   5. the Debian package: built, installed (the Python package imported from
#      it), started, removed;
#   6. the browser page, built with emscripten and tested in headless
#      Chromium against the release build's runner.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage's time is printed as it ends, and all of them at the end.
total_start=$SECONDS
timings=()
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "test.sh: stage '$name' starts"
  "$@"
  local took=$((SECONDS - start))
  timings+=("$(printf '%-10s %5d s' "$name" "$took")")
  echo "test.sh: stage '$name' passed in $took s"
}
build_release() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$(nproc)"
}

stage setup scripts/setup.sh
stage build build_release
stage lint scripts/lint.sh build
stage ctest ctest --test-dir build --output-on-failure --timeout 300 -LE python
stage python ctest --test-dir build --output-on-failure --timeout 600 -L python
stage sanitize scripts/sanitize.sh
stage cross scripts/cross-test.sh build
stage fuzz scripts/fuzz.sh --time 40
stage package scripts/package-test.sh build
stage web scripts/web-test.sh build
printf 'test.sh: %s\n' "${timings[@]}"
echo "test.sh: every stage passed in $((SECONDS - total_start)) s"

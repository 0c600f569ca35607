#!/usr/bin/env bash
# Installs what is missing, builds the release build (both programs and the
# Python package in build/python) and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
targets=(starsim starsim-batch)
grep -q '^STARSIM_PYTHON:BOOL=ON' build/CMakeCache.txt && targets+=(starsim_python)
cmake --build build -j"$(nproc)" --target "${targets[@]}"
exec ./build/starsim "$@"

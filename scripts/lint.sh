#!/usr/bin/env bash
# The style tools, as the test command runs them:
#   1. clang-format (the committed .clang-format) must leave every C++ file
#      of the tree as it is;
#   2. clang-tidy (the committed .clang-tidy) must find nothing in the
#      project's own sources, compiled as the release build compiles them
#      (its compile_commands.json).
#
#   scripts/lint.sh [BUILD_DIR]     (default: build, configured if missing)
#   scripts/lint.sh --fix-format    reformat the tree in place
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.inc')
if [ "${1:-}" = --fix-format ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
build="${1:-build}"
start=$SECONDS
trap 'echo "lint.sh: FAILED after $((SECONDS - start)) s" >&2' ERR

clang-format --dry-run -Werror "${sources[@]}"
echo "== clang-format: ${#sources[@]} files as .clang-format lays them out"

[ -f "$build/compile_commands.json" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# The Qt resource file is generated; everything else in the database is ours.
# GCC's own warning options mean nothing to clang.
run-clang-tidy -p "$build" -quiet -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
  "$PWD/(app|engine|formats|platform|python|tools|windows|web|bench|tests/(?!layers/))" >"$build/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/clang-tidy.log" >&2 || tail -n 40 "$build/clang-tidy.log" >&2
  exit 1
}
# The Python extension's own file is compiled in a build of its own
# (python/CMakeLists.txt), with link-time optimisation flags clang does not
# take: its entry, without them, in a database of its own.
if [ -f "$build/python-build/compile_commands.json" ]; then
  tidy_python="$build/clang-tidy-python"
  mkdir -p "$tidy_python"
  /usr/bin/python3 - "$build/python-build/compile_commands.json" "$tidy_python/compile_commands.json" <<'PY'
import json, sys
entries = [e for e in json.load(open(sys.argv[1])) if e["file"].endswith("/python/module.cpp")]
for e in entries:
    e["command"] = " ".join(w for w in e["command"].split() if not w.startswith(("-flto", "-fno-fat-lto", "-ftls-model")))
json.dump(entries, open(sys.argv[2], "w"))
PY
  run-clang-tidy -p "$tidy_python" -quiet -extra-arg=-Wno-unknown-warning-option "$PWD/python/module\.cpp" \
    >"$build/clang-tidy-python.log" 2>&1 || {
    grep -E 'warning:|error:' "$build/clang-tidy-python.log" >&2 || tail -n 40 "$build/clang-tidy-python.log" >&2
    exit 1
  }
fi
echo "== clang-tidy: nothing found ($(grep -c '"file"' "$build/compile_commands.json") files compiled, and the Python extension's)"
echo "lint.sh: the tree is formatted and clang-tidy finds nothing ($((SECONDS - start)) s)"

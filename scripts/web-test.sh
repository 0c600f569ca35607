#!/usr/bin/env bash
# The browser page's tests: builds the page (scripts/web.sh --build) and runs
# tests/web/ in Debian's headless Chromium, and the tests that matter most in
# its Firefox ESR too (tests/web/firefox.test.mjs), driven by puppeteer-core
# as locked in tests/web/package-lock.json (no browser download). The page's
# dumps and pictures are compared byte for byte with the release build's
# starsim-batch:
#
#   scripts/web-test.sh [X86_BUILD_DIR]     (default: build)
#
# A failing test keeps a screenshot of the page in build-web/web-tests/.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
trap 'echo "web-test.sh: FAILED after $((SECONDS - start)) s" >&2' ERR
native="${1:-build}"

scripts/web.sh --build
[ -f "$native/CMakeCache.txt" ] || cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release
cmake --build "$native" -j2 --target starsim-batch

(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
rm -rf build-web/web-tests
STARSIM_BATCH="$PWD/$native/starsim-batch" STARSIM_WEB_PAGE="$PWD/build-web/page" \
  node --test tests/web/
echo "web-test.sh: passed in $((SECONDS - start)) s"

#!/usr/bin/env bash
# The browser page against the native programs, in one run: unpaced passes
# per second at 10 and 1000 stars (merged stars replaced, so the count
# holds; one run of a fixed number of passes, start included) in headless
# Chromium, in starsim-batch on its widest vector path and in
# starsim-batch on two SSE2 lanes (as wide as WebAssembly's SIMD); the
# page's transfer size and its time from navigation to the first frame.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web.sh --build >/dev/null
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target starsim-batch >/dev/null
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)

passes() { if [ "$1" = 10 ]; then echo 3000000; else echo 1000; fi; }
rate() {  # stars sweep
  build/starsim-batch --stars "$1" --end 30000 --passes "$(passes "$1")" --sweep "$2" |
    awk '{ for (i = 1; i < NF; i++) if ($i == "passes/s") print $(i + 1) }'
}
page=$(node tests/web/bench.mjs "10:$(passes 10)" "1000:$(passes 1000)")
echo "| stars | page passes/s | native SSE2 passes/s | native runner (auto) passes/s | page / SSE2 | page / runner |"
echo "|---|---|---|---|---|---|"
for stars in 10 1000; do
  p=$(awk -v s="$stars" '$1 == "page" && $2 == s { print $4 }' <<<"$page")
  sse2=$(rate "$stars" sse2)
  auto=$(rate "$stars" auto)
  awk -v s="$stars" -v p="$p" -v a="$sse2" -v b="$auto" \
    'BEGIN { printf "| %s | %.0f | %.0f | %.0f | %.0f %% | %.0f %% |\n", s, p, a, b, 100 * p / a, 100 * p / b }'
done

echo
echo "| page file | bytes | gzip -6 bytes |"
echo "|---|---|---|"
total=0
ztotal=0
for f in index.html page.js page.css starsim.js starsim.wasm DejaVuSans.ttf; do
  bytes=$(stat -c %s "build-web/page/$f")
  zbytes=$(gzip -6 -c "build-web/page/$f" | wc -c)
  total=$((total + bytes))
  ztotal=$((ztotal + zbytes))
  echo "| $f | $bytes | $zbytes |"
done
echo "| all | $total | $ztotal |"
echo
awk '$1 == "page" && $2 == "first-frame" { print "From navigation to the first frame with the windows: " $4 " ms (local server)" }' <<<"$page"

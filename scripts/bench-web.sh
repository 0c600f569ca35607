#!/usr/bin/env bash
# The browser page against the native programs, in one run: unpaced passes
# per second at 10 and 1000 stars (merged stars replaced, so the count
# holds; one run of a fixed number of passes, start included) in headless
# Chromium, in starsim-batch on its widest vector path and in
# starsim-batch on two SSE2 lanes (as wide as WebAssembly's SIMD); what a
# first visit transfers; its time from navigation to the first frame on
# three connections (Chromium's network emulation) from a plain static
# server (Python's http.server) and from one that compresses with gzip.
#
#   scripts/bench-web.sh [--load]     (--load: only the transfer and the times)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web.sh --build >/dev/null
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target starsim-batch >/dev/null
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)

load_only=false
[ "${1:-}" = --load ] && load_only=true

passes() { if [ "$1" = 10 ]; then echo 3000000; else echo 1000; fi; }
rate() {  # stars sweep
  build/starsim-batch --stars "$1" --end 30000 --passes "$(passes "$1")" --sweep "$2" |
    awk '{ for (i = 1; i < NF; i++) if ($i == "passes/s") print $(i + 1) }'
}
if ! $load_only; then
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

fi

# A first visit: the page, its style and scripts, the program packed (the
# page unpacks it), the font and the tab's icon. The offline copy takes the rest once the
# windows are up.
echo
echo "| page file (first visit) | bytes | gzip -6 bytes |"
echo "|---|---|---|"
total=0
ztotal=0
for f in index.html page.css page.js loader.js starsim.js.gz starsim.wasm.gz DejaVuSans.woff2 icon-32.png; do
  bytes=$(stat -c %s "build-web/page/$f")
  case "$f" in
    *.gz | *.woff2) zbytes=$bytes ;;  # compressed already: a server sends them as they are
    *) zbytes=$(gzip -6 -c "build-web/page/$f" | wc -c) ;;
  esac
  total=$((total + bytes))
  ztotal=$((ztotal + zbytes))
  echo "| $f | $bytes | $zbytes |"
done
echo "| all | $total | $ztotal |"
later=0
for f in sw.js manifest.webmanifest icon-192.png icon-512.png favicon.ico; do
  later=$((later + $(stat -c %s "build-web/page/$f")))
done
echo "Then the offline copy: $later bytes more (sw.js, the manifest, the icons)."

# From navigation to the first frame: a first visit, three connections.
connections=(load:0:0 load:1500:50 load:750:150)
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/page >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
plain=$(node tests/web/bench.mjs --origin "http://127.0.0.1:$port" "${connections[@]}")
gzip=$(node tests/web/bench.mjs --gzip "${connections[@]}")
echo
echo "| connection | first frame, plain server | first frame, gzip |"
echo "|---|---|---|"
for c in "${connections[@]}"; do
  key=${c#load:}
  p=$(awk -v k="$key" '$3 == k { print $5 }' <<<"$plain")
  z=$(awk -v k="$key" '$3 == k { print $5 }' <<<"$gzip")
  case "$key" in
    0:0) name="this machine" ;;
    *) name="$(awk -F: '{ printf "%g Mbit/s, %s ms latency", $1 / 1000, $2 }' <<<"$key")" ;;
  esac
  echo "| $name | $p ms | $z ms |"
done

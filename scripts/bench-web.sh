#!/usr/bin/env bash
# The browser page against the native programs, in one run: unpaced passes
# per second at 10 and 1000 stars (merged stars replaced, so the count
# holds; one run of a fixed number of passes, start included) in headless
# Chromium, in starsim-batch on its widest vector path and in
# starsim-batch on two SSE2 lanes (as wide as WebAssembly's SIMD); what a
# first visit transfers; its time from navigation to the first frame on
# three connections (Chromium's network emulation) from a plain static
# server (Python's http.server) and from one that compresses with gzip,
# printed as the README's table rows; the 1000-star rate with the Graphs
# window open and closed.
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

# The Graphs window open and closed during a 1000-star run, alternately.
echo
echo "| 1000 stars, Graphs window | page passes/s | passes per processor second |"
echo "|---|---|---|"
node tests/web/bench.mjs 1000:1000:closed 1000:1000:graphs 1000:1000:closed 1000:1000:graphs |
  awk '{ printf "| %s | %s | %s |\n", ($1 == "page-graphs" ? "open" : "closed"), $4, $6 }'
fi

# A first visit: what it transfers and how soon the windows show, on three
# connections (Chromium's network emulation), from a plain static server
# and from one that compresses; printed as the README's rows. The offline
# copy takes the rest once the windows are up.
later=0
for f in sw.js manifest.webmanifest icon-192.png icon-512.png favicon.ico; do
  later=$((later + $(stat -c %s "build-web/page/$f")))
done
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
grouped() { awk '{ n = $1; s = ""; while (length(n) > 3) { s = "," substr(n, length(n) - 2) s; n = substr(n, 1, length(n) - 3) } print n s }'; }
bytes() { awk '$3 == "0:0" { print $NF }' <<<"$1" | grouped; }
echo
echo "| first visit | plain server | with gzip |"
echo "|---|---|---|"
echo "| bytes sent | $(bytes "$plain") | $(bytes "$gzip") |"
echo "Then the offline copy: $(grouped <<<"$later") bytes more (sw.js, the manifest, the icons)."
echo
echo "| connection | plain server | with gzip |"
echo "|---|---|---|"
for c in "${connections[@]}"; do
  key=${c#load:}
  seconds() { awk -v k="$key" '$3 == k { printf "%.1f s", $5 / 1000 }' <<<"$1"; }
  case "$key" in
    0:0) name="this machine" ;;
    *) name="$(awk -F: '{ if ($1 < 1000) printf "%s kbit/s", $1; else printf "%g Mbit/s", $1 / 1000
                          printf ", %s ms latency", $2 }' <<<"$key")" ;;
  esac
  echo "| $name | $(seconds "$plain") | $(seconds "$gzip") |"
done

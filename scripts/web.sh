#!/usr/bin/env bash
# Builds the browser page with Debian's emscripten into build-web/ and serves
# it on this machine, printing the address to open:
#
#   scripts/web.sh             build, then serve on 127.0.0.1:8080 (or $PORT)
#   scripts/web.sh --build     only build (build-web/page/ is the whole page)
#
# The page is plain files: any web server can serve build-web/page/. A page
# opened as a file (file://) cannot load its WebAssembly; it needs a server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# Debian's emscripten finds its JavaScript tools (acorn) only here.
export NODE_PATH=/usr/share/nodejs
if [ ! -f build-web/CMakeCache.txt ]; then
  emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release -DSTARSIM_DESKTOP=OFF \
    -DSTARSIM_BUILD_TESTS=OFF -DSTARSIM_BUILD_BENCH=OFF >/dev/null
fi
cmake --build build-web -j"$(nproc)"

if [ "${1:-}" = --build ]; then
  echo "web.sh: the page is in build-web/page/"
  exit 0
fi

port="${PORT:-8080}"
echo "starsim in a browser: http://127.0.0.1:$port/"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/page

#!/usr/bin/env bash
# Builds the Debian package from the release build, installs it on this
# machine, checks the installed files and menu entry and that Debian's
# python3 imports the Python package from it, starts the installed program
# under Xvfb until its control window shows, stops it, and removes the
# package again (also when a check fails). Then installs the Python package
# with pip into a virtual environment, offline, as the README says.
#
#   scripts/package-test.sh [BUILD_DIR]     (default: build, the release build)
set -euo pipefail
cd "$(dirname "$0")/.."
bdir="${1:-build}"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
start=$SECONDS
trap 'echo "package-test.sh: FAILED after $((SECONDS - start)) s" >&2' ERR

cmake -S . -B "$bdir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$bdir" -j2
rm -rf "$bdir/package"
(cd "$bdir" && cpack -G DEB -B package)
deb=$(ls "$bdir"/package/starsim_*.deb)
echo "== $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"
depends=$(dpkg-deb --field "$deb" Depends)
[[ "$depends" == *libqt6widgets6* ]] || { echo "package does not depend on Qt: $depends" >&2; exit 1; }

installed=0
remove() {
  if ((installed)); then
    $sudo apt-get remove -y -qq starsim >/dev/null
    installed=0
  fi
}
trap remove EXIT

$sudo apt-get install -y -qq "./$deb"
installed=1

for f in /usr/bin/starsim /usr/bin/starsim-batch; do
  [ -x "$f" ] || { echo "missing program $f" >&2; exit 1; }
done
for f in /usr/share/applications/starsim.desktop /usr/share/icons/hicolor/scalable/apps/starsim.svg \
         /usr/share/icons/hicolor/64x64/apps/starsim.png; do
  [ -s "$f" ] || { echo "missing file $f" >&2; exit 1; }
done
desktop-file-validate /usr/share/applications/starsim.desktop
grep -qx 'Exec=starsim' /usr/share/applications/starsim.desktop

# The headless runner from the package.
out=$(mktemp -d)
/usr/bin/starsim-batch --stars 20 --passes 5 --dump "$out/state.json" --png "$out/display.png" >/dev/null
[ -s "$out/state.json" ] && [ -s "$out/display.png" ] || { echo "starsim-batch wrote no output" >&2; exit 1; }
# A lesson's installed file starts the run its name starts.
lesson=/usr/share/starsim/lessons/01-kepler.json
[ -s "$lesson" ] || { echo "missing file $lesson" >&2; exit 1; }
/usr/bin/starsim-batch --setup "$lesson" --passes 50 --dump "$out/file.json" --quiet
/usr/bin/starsim-batch --setup kepler --passes 50 --dump "$out/name.json" --quiet
cmp "$out/file.json" "$out/name.json" || { echo "the installed lesson differs from the built-in one" >&2; exit 1; }
rm -rf "$out"

# The Python package, for Debian's python3 without any path of this tree,
# against the installed runner.
# (The listing is read whole first: grep -q stops reading at its match, and
# under pipefail the listing's broken pipe would count as no match.)
contents=$(dpkg-deb --contents "$deb")
if grep -q '/usr/lib/python3/dist-packages/starsim/__init__.py' <<<"$contents"; then
  (cd /tmp && env -u PYTHONPATH /usr/bin/python3 -c '
import subprocess, starsim
assert starsim.__file__.startswith("/usr/lib/python3/dist-packages/starsim/"), starsim.__file__
run = starsim.Run(stars=20, seed=3)
run.advance(5)
assert run.dump().encode() == subprocess.run(
    ["/usr/bin/starsim-batch", "--stars", "20", "--seed", "3", "--passes", "5", "--dump", "-", "--quiet"],
    capture_output=True, check=True).stdout
print("import starsim:", starsim.__file__, starsim.__version__)
')
else
  echo "the package holds no Python package starsim" >&2
  exit 1
fi

# The desktop program from the menu entry's command, on a virtual display:
# it must open its control window and keep running until it is killed.
timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  cd /tmp
  starsim & pid=$!
  shown=0
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    if xdotool search --name "^Control Form$" >/dev/null 2>&1; then shown=1; break; fi
    sleep 0.1
  done
  running=0
  sleep 1
  kill -0 "$pid" 2>/dev/null && running=1
  kill -TERM "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  echo "control window shown: $shown, still running after a second: $running, exit status after SIGTERM: $status"
  [ "$shown" = 1 ] && [ "$running" = 1 ] && [ "$status" = 143 ]
'

remove
[ ! -e /usr/bin/starsim ] || { echo "/usr/bin/starsim left behind after removal" >&2; exit 1; }

# pip install . (pyproject.toml, setup.py: the same CMake build of the
# extension) in a virtual environment that sees Debian's packages, with
# nothing fetched; the module it installs gives the runner's bits. It
# compiles the extension anew (ccache helps when the environment sets it).
venv=$(mktemp -d)
trap 'remove; rm -rf "$venv"' EXIT
runner="$(cd "$bdir" && pwd)/starsim-batch"
piped=$SECONDS
/usr/bin/python3 -m venv --system-site-packages "$venv"
CMAKE_BUILD_PARALLEL_LEVEL=2 "$venv/bin/pip" install --quiet --no-build-isolation --no-index .
(cd /tmp && env -u PYTHONPATH "$venv/bin/python" - "$venv" "$runner" <<'PY'
import subprocess, sys, starsim
assert starsim.__file__.startswith(sys.argv[1]), starsim.__file__
run = starsim.Run(stars=20, seed=3)
run.advance(5)
assert run.dump().encode() == subprocess.run(
    [sys.argv[2], "--stars", "20", "--seed", "3", "--passes", "5", "--dump", "-", "--quiet"],
    capture_output=True, check=True).stdout
print("pip install .:", starsim.__file__, starsim.__version__)
PY
)
echo "== pip install . took $((SECONDS - piped)) s"
echo "package-test.sh: package built, installed, started, checked and removed; pip install checked ($((SECONDS - start)) s)"

#!/usr/bin/env bash
# Takes docs/lesson.png: the display and table windows a few seconds into a
# lesson started from the command line (starsim --setup discs), and
# docs/editor.png: the display in edit mode over a paused lesson, a star
# added with a click and its velocity drawn with Shift and a drag. With a
# folder as second argument, also one picture of the display per lesson,
# a few seconds into it, there (for looking at each by eye).
#
#   scripts/screenshot_setups.sh [PROGRAM [FOLDER]]     (default: build/starsim)
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=${1:-build/starsim}
EACH=${2:-}
LESSON=docs/lesson.png
EDITOR=docs/editor.png

[[ -x $PROGRAM ]] || { echo "no program at $PROGRAM: build it first" >&2; exit 1; }
for tool in Xvfb openbox xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done

WORK=$(mktemp -d)
XVFB_PID=""
WM_PID=""
APP_PID=""
stop_program() {
  if [[ -n $APP_PID ]]; then
    kill "$APP_PID" 2>/dev/null || true
    wait "$APP_PID" 2>/dev/null || true
    APP_PID=""
  fi
}
cleanup() {
  stop_program
  for pid in $WM_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do
  grep -q '^[0-9]\+$' "$WORK/display" 2>/dev/null && break
  sleep 0.05
done
grep -q '^[0-9]\+$' "$WORK/display" || { cat "$WORK/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(head -n1 "$WORK/display")"
export DISPLAY
openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
WM_PID=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime" XDG_CONFIG_HOME="$WORK/config"

# A window of the program started last.
window() { timeout 5 xdotool search --all --onlyvisible --pid "$APP_PID" --name "^$1\$" 2>/dev/null | head -n1 || true; }
wait_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(window "$1")
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.05
  done
  echo "window '$1' did not appear" >&2
  return 1
}
start_program() {
  "$PROGRAM" "$@" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
}

if [[ -n $EACH ]]; then
  mkdir -p "$EACH"
  for name in $(build/starsim-batch --list-setups | awk '{print $1}'); do
    start_program --setup "$name"
    display=$(wait_window "Display Form")
    sleep 6
    timeout 10 import -frame -window "$display" "$EACH/$name.png"
    echo "wrote $EACH/$name.png"
    stop_program
  done
fi

start_program --setup discs
display=$(wait_window "Display Form")
table=$(wait_window "Table Display")
sleep 5
timeout 10 import -frame -window "$display" "$WORK/display.png"
timeout 10 import -frame -window "$table" "$WORK/table.png"
timeout 10 convert "$WORK/display.png" "$WORK/table.png" -background none -gravity North +append "$LESSON"
echo "wrote $LESSON ($(identify -format '%wx%h' "$LESSON"))"
stop_program

start_program --setup moon
display=$(wait_window "Display Form")
sleep 2
timeout 5 xdotool windowactivate --sync "$display" key space
sleep 0.5
timeout 5 xdotool key e
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$display")"
# A star added left of the centre, its velocity drawn downwards.
x=$((WIDTH / 2 - 90)) y=$((HEIGHT / 2 + 10))
timeout 5 xdotool mousemove --window "$display" $x $y click 1
sleep 0.2
timeout 5 xdotool mousemove --window "$display" $x $y keydown shift mousedown 1
for step in 1 2 3 4 5 6; do
  timeout 5 xdotool mousemove --window "$display" $((x + step)) $((y + 4 * step))
  sleep 0.05
done
timeout 5 xdotool mouseup 1 keyup shift
sleep 0.5
timeout 10 import -frame -window "$display" "$EDITOR"
echo "wrote $EDITOR ($(identify -format '%wx%h' "$EDITOR"))"

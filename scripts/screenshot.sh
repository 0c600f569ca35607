#!/usr/bin/env bash
# Takes docs/screenshot.png: the three windows, with their frames, a few
# seconds into a run of 30 stars held to 10,000 passes a second, on a private
# X server with a window manager. The windows are put side by side on a
# transparent background, so nothing but the windows shows. Then
# docs/graphs.png: the display and the Graphs window, opened before
# Simulate, ten seconds into a run of 1000 stars at the default pace. And
# docs/view.png: the display of the first run zoomed to 2x with the wheel,
# four seconds later (the trails drawn since, sharp at the view's scale).
#
#   scripts/screenshot.sh [PROGRAM]     (default: build/starsim)
set -euo pipefail
cd "$(dirname "$0")/.."
PROGRAM=${1:-build/starsim}
OUTPUT=docs/screenshot.png
GRAPHS=docs/graphs.png
VIEW=docs/view.png

[[ -x $PROGRAM ]] || { echo "no program at $PROGRAM: build it first (scripts/run.sh or cmake --build build)" >&2; exit 1; }
for tool in Xvfb openbox xdotool xwininfo import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/setup.sh" >&2; exit 1; }
done

WORK=$(mktemp -d)
XVFB_PID=""
WM_PID=""
APP_PID=""
cleanup() {
  for pid in $APP_PID $WM_PID $XVFB_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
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

# Settings of its own: the pace remembered from the keys is not used.
mkdir -m 700 "$WORK/runtime"
export XDG_RUNTIME_DIR="$WORK/runtime" XDG_CONFIG_HOME="$WORK/config"
"$PROGRAM" --pace 10000 >"$WORK/app.log" 2>&1 &
APP_PID=$!

window() { timeout 5 xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1 || true; }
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

control=$(wait_window "Control Form")
click() { timeout 5 xdotool mousemove --window "$control" "$1" "$2" click 1; }

click 128 65 # # of stars Start
timeout 5 xdotool key ctrl+a type 30
click 64 28 # Simulate
windows=("$control" "$(wait_window "Display Form")" "$(wait_window "Table Display")")
sleep 4

# Each window with its frame, side by side along their top edges.
shots=()
for k in "${!windows[@]}"; do
  timeout 10 import -frame -window "${windows[$k]}" "$WORK/window$k.png"
  shots+=("$WORK/window$k.png")
done
timeout 10 convert "${shots[@]}" -background none -gravity North +append "$OUTPUT"
echo "wrote $OUTPUT ($(identify -format '%wx%h' "$OUTPUT"))"

# Two notches of the wheel over the display's centre: 2x.
display=${windows[1]}
eval "$(xdotool getwindowgeometry --shell "$display")"
for _ in 1 2; do
  timeout 5 xdotool mousemove --window "$display" $((WIDTH / 2)) $((HEIGHT / 2)) click 4
  sleep 0.1
done
sleep 4
timeout 10 import -frame -window "$display" "$VIEW"
echo "wrote $VIEW ($(identify -format '%wx%h' "$VIEW"))"

kill "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
"$PROGRAM" --seed 7 >"$WORK/app.log" 2>&1 &
APP_PID=$!
control=$(wait_window "Control Form")
click 128 65
timeout 5 xdotool key ctrl+a type 1000
timeout 5 xdotool key ctrl+g
graphs=$(wait_window "Graphs")
click 64 28
display=$(wait_window "Display Form")
sleep 10
timeout 10 import -frame -window "$display" "$WORK/display.png"
timeout 10 import -frame -window "$graphs" "$WORK/graphs.png"
timeout 10 convert "$WORK/display.png" "$WORK/graphs.png" -background none -gravity North +append "$GRAPHS"
echo "wrote $GRAPHS ($(identify -format '%wx%h' "$GRAPHS"))"

click 152 28 # Stop
sleep 0.8  # a second press sooner would count as a double click on Stop
click 152 28 # End
for _ in $(seq 40); do
  kill -0 "$APP_PID" 2>/dev/null || break
  sleep 0.05
done
if kill -0 "$APP_PID" 2>/dev/null; then
  echo "the program did not quit on End" >&2
  exit 1
fi
status=0
wait "$APP_PID" || status=$?
APP_PID=""
((status == 0)) || { echo "the program exited with status $status" >&2; exit 1; }

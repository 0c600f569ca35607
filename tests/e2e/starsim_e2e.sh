#!/usr/bin/env bash
# Drives the real desktop program on a private X server with real input
# events (XTEST through xdotool) and checks what a user would see.
#
#   starsim_e2e.sh PROGRAM CASE
#
# Field texts are read through the clipboard (triple-click, ctrl+c, xclip),
# never by looking at pixels. With no window manager there is no frame to
# click, so a window is closed the way a window manager does it: a
# WM_DELETE_WINDOW client message (python3-xlib).
#
# Every wait is bounded, every helper program runs under `timeout`, and the
# program, the X server and any helper still running are killed on exit,
# whatever the outcome.
set -uo pipefail

if (($# != 2)); then
  echo "usage: $0 PROGRAM CASE" >&2
  exit 2
fi
PROGRAM=$1
CASE=$2

# Debian's own interpreter: python3-xlib is installed for it, not for any
# other python3 that may come first on PATH.
PYTHON=/usr/bin/python3

missing=()
for tool in Xvfb xdotool xclip xwininfo import timeout; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
"$PYTHON" -c 'import Xlib' 2>/dev/null || missing+=("python3-xlib")
if ((${#missing[@]})); then
  echo "FAIL: missing tools: ${missing[*]} (scripts/setup.sh installs them)" >&2
  exit 1
fi

WORK=$(mktemp -d)
XVFB_PID=""
WM_PID=""
APP_PID=""
CONTROL=""
# Logical to device pixels; QT_SCALE_FACTOR cases set it.
SCALE=1
# The X server's screen, device pixels; the wm_fit cases choose theirs.
SCREEN=1920x1080
# Where failure screenshots and the high-density screenshot go.
ARTIFACTS=${E2E_ARTIFACTS:-$PWD}

# Every case ends well before this; loops check it so that a misbehaving
# program fails the case instead of running into CTest's timeout, which
# tests/e2e/CMakeLists.txt sets a little longer (and longer again for a
# sanitizer build, several times slower).
DEADLINE=$((SECONDS + ${E2E_TIME_LIMIT:-50}))

stop_pid() {
  local pid=$1
  [[ -n $pid ]] || return 0
  kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  return 0
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_pid "$APP_PID"
  stop_pid "$WM_PID"
  stop_pid "$XVFB_PID"
  rm -rf "$WORK"
  exit "$status"
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted" >&2; exit 1' INT TERM

START_US=${EPOCHREALTIME/./}
elapsed() {
  local ms=$(((${EPOCHREALTIME/./} - START_US) / 1000))
  printf '%d.%03d' $((ms / 1000)) $((ms % 1000))
}
# To stderr: helpers print their results on stdout.
log() { echo "[$CASE $(elapsed)s] $*" >&2; }

# A failure prints everything there is to know on stderr, which CTest's
# --output-on-failure puts in the CI log: the screen at that moment (saved
# next to the test, with its path), the program's output, the X server's
# log and the window manager's where one runs. The logs are also kept next
# to the screenshot.
fail() {
  echo "FAIL [$CASE]: $*" >&2
  if [[ -n ${DISPLAY:-} ]]; then
    timeout 5 import -window root "$ARTIFACTS/e2e_${CASE}_failure.png" 2>/dev/null &&
      echo "screen saved to $ARTIFACTS/e2e_${CASE}_failure.png" >&2
  fi
  local name file
  for name in app xvfb openbox; do
    file=$WORK/$name.log
    [[ -s $file ]] || continue
    cp "$file" "$ARTIFACTS/e2e_${CASE}_failure.$name.log"
    echo "--- $name.log (kept as $ARTIFACTS/e2e_${CASE}_failure.$name.log) ---" >&2
    cat "$file" >&2
  done
  exit 1
}

check_deadline() {
  ((SECONDS < DEADLINE)) || fail "case ran past its time limit while: $*"
}

# A server of our own on a display number it picks itself (-displayfd), so
# parallel runs never collide. Its log lists every client connecting and
# leaving (-audit 2), with process ids: the program's is in the log line
# of start_program.
#
# -noreset: by default an X server resets when its last client leaves, and
# the reset drops every connection still in its handshake. While the program
# starts, the window searches of start_program come and go; one leaving just
# as the program connected made the program fail with "could not connect to
# display" (about one start in a hundred on a heavily loaded machine).
start_xvfb() {
  local display_file=$WORK/display
  Xvfb -displayfd 3 -screen 0 "${SCREEN}x24" -nolisten tcp -noreset -audit 2 3>"$display_file" >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    if [[ -s $display_file ]] && grep -q '^[0-9]\+$' "$display_file"; then
      DISPLAY=":$(head -n1 "$display_file")"
      export DISPLAY
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.05
  done
  fail "Xvfb did not start"
}

# A real window manager, as users have: frames, placement, focus on click
# and activation of newly mapped windows.
start_openbox() {
  command -v openbox >/dev/null || fail "openbox is missing (scripts/setup.sh installs it)"
  openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
  WM_PID=$!
  for _ in $(seq 100); do
    timeout 2 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$WM_PID" 2>/dev/null || break
    sleep 0.05
  done
  fail "openbox did not start"
}

# xdotool search with an anchored title; prints the first id.
find_window() {
  local title=$1
  shift
  timeout 5 xdotool search "$@" --name "^${title}\$" 2>/dev/null | head -n1
}

is_visible() { [[ -n $(find_window "$1" --onlyvisible) ]]; }

wait_visible() {
  local title=$1
  for _ in $(seq 60); do
    is_visible "$title" && return 0
    check_deadline "waiting for $title"
    sleep 0.05
  done
  fail "window '$title' did not become visible"
}

wait_hidden() {
  local title=$1
  for _ in $(seq 60); do
    is_visible "$title" || return 0
    check_deadline "waiting for $title to hide"
    sleep 0.05
  done
  fail "window '$title' is still visible"
}

# Arguments: environment settings (NAME=value) for the program; its command
# line arguments come from PROGRAM_ARGS.
#
# The program remembers the pace chosen with the keys in the user's settings:
# each case has settings of its own (XDG_CONFIG_HOME), kept from one start
# to the next within the case, never the real user's.
PROGRAM_ARGS=()
start_program() {
  [[ -d $WORK/runtime ]] || mkdir -m 700 "$WORK/runtime"
  mkdir -p "$WORK/config"
  env XDG_RUNTIME_DIR="$WORK/runtime" XDG_CONFIG_HOME="$WORK/config" "$@" "$PROGRAM" "${PROGRAM_ARGS[@]}" \
    >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  for _ in $(seq 100); do
    CONTROL=$(find_window "Control Form" --onlyvisible)
    # A program that just ended may still have its window until the X server
    # has seen it go: only the new program's window counts.
    if [[ -n $CONTROL && $(timeout 5 xdotool getwindowpid "$CONTROL" 2>/dev/null) != "$APP_PID" ]]; then
      CONTROL=""
    fi
    [[ -n $CONTROL ]] && break
    kill -0 "$APP_PID" 2>/dev/null || fail "program exited at start"
    sleep 0.05
  done
  [[ -n $CONTROL ]] || fail "control window did not appear"
  log "control window $CONTROL, program pid $APP_PID"
}

assert_alive() {
  kill -0 "$APP_PID" 2>/dev/null || { wait "$APP_PID"; fail "program exited (status $?) $*"; }
}

# The process must end by itself within the given seconds, with status 0.
expect_exit() {
  local within=$1 status
  local limit=$((within * 20))
  for ((i = 0; i < limit; ++i)); do
    kill -0 "$APP_PID" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$APP_PID" 2>/dev/null && fail "program still running ${within}s after it was told to quit"
  wait "$APP_PID"
  status=$?
  APP_PID=""
  ((status == 0)) || fail "program exited with status $status"
  log "program exited with status 0"
}

# Clicks at logical pixel (x, y) of the control window.
click_at() {
  timeout 5 xdotool mousemove --window "$CONTROL" $(($1 * SCALE)) $(($2 * SCALE)) click 1 ||
    fail "xdotool click failed"
}

# Button centres and field centres, logical pixels.
click_simulate() { click_at 64 28; }
click_end() { click_at 152 28; }
click_clear() { click_at 248 28; }
CYCLE_X=264 CYCLE_Y=89
LIMIT_X=264 LIMIT_Y=113
STARS_X=128 STARS_Y=65

# Reads a field's text: a sentinel goes on the clipboard first, so a copy
# that did not happen (the program may rewrite the field between the clicks
# and the ctrl+c, which drops the selection) is seen and retried instead of
# returning an old value. Prints the text with surrounding blanks removed.
read_field() {
  local x=$(($1 * SCALE)) y=$(($2 * SCALE)) sentinel text holder
  for attempt in 1 2 3 4 5 6; do
    check_deadline "reading field at $1,$2"
    sentinel="no-copy-$attempt-$RANDOM"
    printf '%s' "$sentinel" | timeout 5 xclip -quiet -selection clipboard -i >/dev/null 2>&1 &
    holder=$!
    for _ in $(seq 40); do
      [[ $(timeout 2 xclip -selection clipboard -o 2>/dev/null) == "$sentinel" ]] && break
      sleep 0.025
    done
    timeout 5 xdotool mousemove --window "$CONTROL" "$x" "$y" click --repeat 3 --delay 40 1 key ctrl+c
    text=$(timeout 2 xclip -selection clipboard -o 2>/dev/null)
    kill "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    if [[ -n $text && $text != "$sentinel" ]]; then
      text=${text#"${text%%[![:space:]]*}"}
      text=${text%"${text##*[![:space:]]}"}
      printf '%s\n' "$text"
      return 0
    fi
    sleep 0.1
  done
  fail "could not copy the field at $1,$2"
}

# Replaces a field's text by typing, as a user would, and checks it took.
set_field() {
  local x=$1 y=$2 value=$3 text
  click_at "$x" "$y"
  timeout 5 xdotool key ctrl+a type "$value" || fail "xdotool typing failed"
  text=$(read_field "$x" "$y") || exit 1
  [[ $text == "$value" ]] || fail "field at $x,$y holds '$text' after typing '$value'"
}

read_cycle() {
  local text
  text=$(read_field "$CYCLE_X" "$CYCLE_Y") || exit 1
  [[ $text =~ ^[0-9]+$ ]] || fail "Cycle field holds '$text', not a count"
  printf '%s\n' "$text"
}

# Waits (at most 3 s, the field changes once a second) until the Cycle
# count differs from $1 and prints the new count.
wait_cycle_change() {
  local from=$1 now
  for _ in $(seq 12); do
    now=$(read_cycle) || exit 1
    [[ $now != "$from" ]] && { printf '%s\n' "$now"; return 0; }
    sleep 0.25
  done
  fail "Cycle stayed at $from: the run is not counting"
}

# After Simulate: both run windows are up and the pass count moves on to a
# number past 1. (Only moves: right after a restart the field still shows
# the previous run's larger count.) Prints the last count seen.
expect_running() {
  local first second
  wait_visible "Display Form"
  wait_visible "Table Display"
  first=$(read_cycle) || exit 1
  second=$(wait_cycle_change "$first") || exit 1
  ((second > 1)) || fail "Cycle went from $first to $second while running"
  log "running: Cycle $first -> $second"
  printf '%s\n' "$second"
}

# No run in progress: the count stays put over more than one second.
expect_stopped() {
  local first second
  first=$(read_cycle) || exit 1
  sleep 1.3
  second=$(read_cycle) || exit 1
  [[ $first == "$second" ]] || fail "Cycle moved from $first to $second after Stop"
  assert_alive "after Stop"
  log "stopped at Cycle $second"
}

# What a window manager sends when the frame's close button is pressed.
wm_close() {
  local title=$1 id
  id=$(find_window "$title")
  [[ -n $id ]] || fail "no window '$title' to close"
  # Python with Xlib takes half a second to start on an idle machine, and
  # took over 5 s on one loaded several times over.
  timeout 20 "$PYTHON" - "$id" <<'EOF' || fail "could not send WM_DELETE_WINDOW to '$title'"
import sys
from Xlib import X, display, protocol
d = display.Display()
window = d.create_resource_object("window", int(sys.argv[1]))
message = protocol.event.ClientMessage(
    window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
    data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
window.send_event(message, event_mask=X.NoEventMask)
d.sync()
EOF
  log "sent WM_DELETE_WINDOW to '$title'"
}

# "X,Y WxH" of a window, in device pixels.
window_geometry() {
  timeout 5 xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x "," y " " w "x" h}'
}

# The three windows side by side along the top of the screen, from the left
# edge, at their drawn sizes (logical pixels times SCALE).
expect_layout() {
  local title expected actual
  local -A want=(
    ["Control Form"]="0,0 $((312 * SCALE))x$((214 * SCALE))"
    ["Display Form"]="$((312 * SCALE)),0 $((312 * SCALE))x$((279 * SCALE))"
    ["Table Display"]="$((624 * SCALE)),0 $((247 * SCALE))x$((204 * SCALE))")
  for title in "Control Form" "Display Form" "Table Display"; do
    expected=${want[$title]}
    actual=$(window_geometry "$(find_window "$title" --onlyvisible)")
    [[ $actual == "$expected" ]] || fail "'$title' is at $actual, expected $expected"
  done
  log "layout as expected at scale $SCALE"
}

# Stop a run with one click, check it stopped, then End quits.
stop_then_quit() {
  click_end
  expect_stopped
  click_end
  expect_exit 2
}

# ---------------------------------------------------------------- cases

case_simulate() {
  start_program
  is_visible "Display Form" && fail "display window visible before any run"
  is_visible "Table Display" && fail "table window visible before any run"
  click_simulate
  local count next
  count=$(expect_running) || exit 1
  expect_layout
  next=$(wait_cycle_change "$count") || exit 1
  ((next > count)) || fail "Cycle went down from $count to $next within one run"
  stop_then_quit
}

case_stop_clear() {
  start_program
  click_simulate
  expect_running >/dev/null || exit 1
  click_end
  expect_stopped
  click_clear
  sleep 0.3
  assert_alive "after Clear"
  wait_visible "Display Form"
  click_end
  expect_exit 2
}

case_limit_edit() {
  start_program
  click_simulate
  expect_running >/dev/null || exit 1
  set_field "$LIMIT_X" "$LIMIT_Y" 2
  local count
  count=$(read_cycle) || exit 1
  wait_cycle_change "$count" >/dev/null || exit 1
  wait_visible "Display Form"
  stop_then_quit
}

# The count must drop when the run starts again. A single star makes every
# pass cost the same, whereas ten stars merge down to anything from none to
# a few, with pass rates a factor ten apart from one run to the next; and
# three whole seconds of passes put the count far above the new run's first
# (under a second's worth).
case_restart() {
  start_program
  set_field "$STARS_X" "$STARS_Y" 1
  click_simulate
  local before after
  before=$(expect_running) || exit 1
  before=$(wait_cycle_change "$before") || exit 1
  before=$(wait_cycle_change "$before") || exit 1
  click_simulate
  for _ in $(seq 16); do
    after=$(read_cycle) || exit 1
    ((after < before)) && break
    sleep 0.25
  done
  ((after < before)) || fail "Cycle did not start again after Simulate (was $before, now $after)"
  log "restarted: Cycle $before -> $after"
  wait_cycle_change "$after" >/dev/null || exit 1
  stop_then_quit
}

case_double_end() {
  start_program
  click_simulate
  expect_running >/dev/null || exit 1
  # Two clicks as fast as a quick double-click.
  timeout 5 xdotool mousemove --window "$CONTROL" $((152 * SCALE)) $((28 * SCALE)) click --repeat 2 --delay 50 1
  sleep 1
  assert_alive "after a double click on Stop"
  expect_stopped
  click_end
  expect_exit 2
}

# Closes the two run windows in the given order mid-run; the run goes on
# after each, then closing the control window quits.
case_close_order() {
  start_program
  click_simulate
  local count
  count=$(expect_running) || exit 1
  for title in "$@"; do
    wm_close "$title"
    wait_hidden "$title"
    assert_alive "after closing '$title'"
    count=$(wait_cycle_change "$count") || exit 1
  done
  wm_close "Control Form"
  expect_exit 2
}

case_close_control_running() {
  start_program
  click_simulate
  expect_running >/dev/null || exit 1
  wm_close "Control Form"
  expect_exit 2
}

# Closed run windows come back: the display with Clear, both with the next run.
case_reopen() {
  start_program
  click_simulate
  expect_running >/dev/null || exit 1
  wm_close "Display Form"
  wm_close "Table Display"
  wait_hidden "Display Form"
  wait_hidden "Table Display"
  click_clear
  wait_visible "Display Form"
  is_visible "Table Display" && fail "Clear brought the table window back"
  click_simulate
  expect_running >/dev/null || exit 1
  stop_then_quit
}

case_idle_end() {
  start_program
  click_end
  expect_exit 2
}

case_idle_close() {
  start_program
  wm_close "Control Form"
  expect_exit 2
}

# Twice the logical pixels: the control window's 312x214 client area becomes
# 624x428 device pixels, and so on. The screenshot is kept for a look at the
# text.
case_scale2() {
  SCALE=2
  start_program QT_SCALE_FACTOR=2
  click_simulate
  expect_running >/dev/null || exit 1
  expect_layout
  sleep 1
  timeout 10 import -window root -crop 1800x600+0+0 +repage "$ARTIFACTS/e2e_scale2.png" ||
    fail "screenshot failed"
  log "screenshot $ARTIFACTS/e2e_scale2.png"
  stop_then_quit
}

# ------------------------------------------------- under a window manager

# The window that has the keyboard focus, by title.
active_title() { timeout 5 xdotool getactivewindow getwindowname 2>/dev/null; }

# Gives the focus to a window as a user does, by clicking into it.
activate() {
  local id
  id=$(find_window "$1" --onlyvisible)
  [[ -n $id ]] || fail "no window '$1' to activate"
  timeout 5 xdotool mousemove --window "$id" "$2" "$3" click 1 || fail "xdotool click failed"
  for _ in $(seq 40); do
    [[ $(active_title) == "$1" ]] && return 0
    sleep 0.05
  done
  fail "'$1' did not take the focus (active: '$(active_title)')"
}

# Pixels of a window's client area that are neither the background nor
# black (the central star): coloured trails.
coloured_pixels() {
  local id
  id=$(find_window "$1" --onlyvisible)
  timeout 10 import -window "$id" "$WORK/grab.png" || fail "screenshot of '$1' failed"
  timeout 10 convert "$WORK/grab.png" -fill black -opaque '#F0F0F0' -fill white +opaque black \
    -format '%[fx:round(mean*w*h)]' info: || fail "convert failed"
}

# Processor time of the program in clock ticks (user plus system).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$APP_PID/stat"; }

# Typing "12" into Limit during a run gives 12: showing and wiping the
# display must not pull the focus away from the field. Limit 12 then plots
# no star but the central one.
case_wm_limit_typing() {
  start_openbox
  # As fast as possible: no pace in the display's corner, which the count of
  # coloured pixels would take for trails.
  PROGRAM_ARGS=(--pace 0)
  start_program
  click_simulate
  wait_visible "Display Form"
  [[ $(active_title) == "Control Form" ]] || fail "the run start took the focus to '$(active_title)'"
  expect_running >/dev/null || exit 1
  click_at "$LIMIT_X" "$LIMIT_Y"
  timeout 5 xdotool key ctrl+a type --delay 150 "12" || fail "xdotool typing failed"
  [[ $(active_title) == "Control Form" ]] || fail "typing into Limit moved the focus to '$(active_title)'"
  local text coloured
  text=$(read_field "$LIMIT_X" "$LIMIT_Y") || exit 1
  [[ $text == 12 ]] || fail "Limit reads '$text' after typing 12 during a run"
  sleep 1
  coloured=$(coloured_pixels "Display Form") || exit 1
  ((coloured == 0)) || fail "with Limit 12 the display shows $coloured coloured pixels"
  log "Limit 12 typed during the run: no trails plotted"
  stop_then_quit
}

# Frames abut exactly: each of the given windows' frame starts where the
# previous one's ends, all along the top of the screen. The window manager
# frames a window a moment after it maps it: a window placed before then
# sits a few pixels off, so the check allows a second for it.
expect_frames_abut() {
  local attempt problem
  for attempt in $(seq 20); do
    problem=$(frames_problem "$@") && { log "frames abut along the top: $*"; return 0; }
    check_deadline "waiting for the frames to abut"
    sleep 0.05
  done
  fail "$problem"
}

frames_problem() {
  local title id x y w h extents l r t right=0
  for title in "$@"; do
    id=$(find_window "$title" --onlyvisible)
    [[ -n $id ]] || { echo "no visible window '$title'"; return 1; }
    read -r x y w h < <(timeout 5 xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF}
      /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    extents=$(timeout 5 xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    read -r l r t _ <<<"$extents"
    [[ -n $t ]] || { echo "no frame extents for '$title'"; return 1; }
    ((x - l == right)) || { echo "'$title' frame starts at x=$((x - l)), the previous frame ends at $right"; return 1; }
    ((y - t == 0)) || { echo "'$title' frame top is at y=$((y - t)), not 0"; return 1; }
    right=$((x + w + r))
  done
}

# Every way of showing the run windows places them as Simulate does: Clear
# before any run shows the display, Simulate both.
case_wm_frames() {
  start_openbox
  start_program
  click_clear
  wait_visible "Display Form"
  expect_frames_abut "Control Form" "Display Form"
  click_simulate
  expect_running >/dev/null || exit 1
  expect_frames_abut "Control Form" "Display Form" "Table Display"
  stop_then_quit
}

# `starsim FILE` shows all three windows at once, before the window manager
# has framed any: they too must abut along the top (a table window with its
# title bar above the screen came in three starts out of four). Then, with
# the run windows closed, Ctrl+D in the control window brings them back
# where they were.
case_wm_frames_file() {
  start_openbox
  local batch=${PROGRAM%/*}/starsim-batch start
  timeout 60 "$batch" --stars 100 --passes 50 --save "$WORK/run.json" --quiet || fail "the runner could not save a run"
  PROGRAM_ARGS=("$WORK/run.json")
  for start in 1 2 3; do
    start_program
    wait_visible "Display Form"
    wait_visible "Table Display"
    expect_frames_abut "Control Form" "Display Form" "Table Display"
    if ((start == 3)); then
      wm_close "Display Form"
      wm_close "Table Display"
      wait_hidden "Display Form"
      wait_hidden "Table Display"
      activate "Control Form" 300 200
      timeout 5 xdotool key ctrl+d || fail "xdotool key failed"
      wait_visible "Display Form"
      wait_visible "Table Display"
      expect_frames_abut "Control Form" "Display Form" "Table Display"
    fi
    quit_after_stop # Stop: the opened run goes on, paused
  done
}

# Space pauses (the count holds still and the program sleeps), Right makes
# one pass at a time, Space resumes.
case_wm_pause_step() {
  start_openbox
  start_program
  click_simulate
  local count before after ticks
  count=$(expect_running) || exit 1
  activate "Display Form" 150 140
  timeout 5 xdotool key space || fail "xdotool key failed"
  sleep 0.5
  before=$(read_cycle) || exit 1
  ticks=$(cpu_ticks)
  sleep 2
  ticks=$(($(cpu_ticks) - ticks))
  after=$(read_cycle) || exit 1
  [[ $before == "$after" ]] || fail "Cycle moved from $before to $after while paused"
  # 5 % of a core over 2 s is 10 ticks of 10 ms.
  ((ticks < 10)) || fail "the paused program used $ticks ticks of processor time in 2 s"
  log "paused at Cycle $before, $ticks ticks in 2 s"
  activate "Display Form" 150 140
  timeout 5 xdotool key Right || fail "xdotool key failed"
  before=$(read_cycle) || exit 1
  sleep 1.1
  activate "Display Form" 150 140
  timeout 5 xdotool key Right || fail "xdotool key failed"
  after=$(read_cycle) || exit 1
  ((after == before + 1)) || fail "a step took Cycle from $before to $after"
  log "stepped: Cycle $before -> $after"
  activate "Display Form" 150 140
  timeout 5 xdotool key space || fail "xdotool key failed"
  wait_cycle_change "$after" >/dev/null || exit 1
  stop_then_quit
}

# Waits for the next change of the Cycle field; prints the new count and
# the window, in microseconds of EPOCHREALTIME, that holds the change: from
# the start of the last read that still saw the old count to the end of the
# first read that saw the new one. A loaded machine makes reads slow, so the
# moment a change is noticed can lag it by a second or more; the window says
# by how much.
next_cycle_change() {
  local seen="" since="" start now
  for _ in $(seq 16); do
    start=${EPOCHREALTIME/./}
    now=$(read_cycle) || exit 1
    if [[ -n $seen && $now != "$seen" ]]; then
      printf '%s %s %s\n' "$now" "$since" "${EPOCHREALTIME/./}"
      return 0
    fi
    seen=$now since=$start
    sleep 0.1
  done
  fail "Cycle stayed at $seen: the run is not counting"
}

# A first start, with nothing remembered: a run goes at the default pace,
# 2,000 passes a second, so that a new user's first ten stars can be
# followed by eye. The count grows by about 2,000 a second. The field
# changes at the first pass of every whole second of the clock, so two
# changes lie a whole number of seconds apart (to within a pass): the
# count's growth over that whole number, taken from the windows the changes
# fell in, must come to 1,800 to 2,200 a second. As fast as possible (some
# hundred thousand a second and more), or a pace off by a factor, fits no
# whole number in the window.
#
# Then the pace chosen with the keys is the next start's: Slower (-) takes
# it to 1,000; after a new start, Faster (+) takes it to 2,000, which it
# could only do from 1,000 (from the default it would go to 5,000).
case_wm_pace() {
  start_openbox
  start_program
  click_simulate
  expect_running >/dev/null || exit 1
  local change first lo1 hi1 second lo2 hi2 shortest longest n passes fits=""
  change=$(next_cycle_change) || exit 1
  read -r first lo1 hi1 <<<"$change"
  sleep 5
  change=$(next_cycle_change) || exit 1
  read -r second lo2 hi2 <<<"$change"
  passes=$((second - first))
  # Whole seconds within the window, with 10 ms to spare on either side.
  shortest=$(((lo2 - hi1 - 10000 + 999999) / 1000000))
  longest=$(((hi2 - lo1 + 10000) / 1000000))
  for ((n = shortest; n <= longest; ++n)); do
    ((n > 0 && passes >= 1800 * n && passes <= 2200 * n)) && fits+=" $n"
  done
  log "Cycle $first -> $second ($passes passes) in $shortest to $longest whole seconds; 1,800 to 2,200 a second for:${fits:- none}"
  [[ -n $fits ]] || fail "the default pace made $passes passes in $shortest to $longest seconds"

  local settings=$WORK/config/starsim/starsim.conf
  activate "Display Form" 150 140
  timeout 5 xdotool key minus || fail "xdotool key failed"
  stop_then_quit
  grep -qx 'pace=1000' "$settings" || fail "Slower was not remembered: $(cat "$settings" 2>&1)"
  start_program
  click_simulate
  wait_visible "Display Form"
  activate "Display Form" 150 140
  timeout 5 xdotool key plus || fail "xdotool key failed"
  stop_then_quit
  grep -qx 'pace=2000' "$settings" || fail "the next start did not begin at the remembered pace: $(cat "$settings")"
  log "the pace chosen with the keys was the next start's"
}

# Ctrl+G in the display opens the Graphs window during a 1000-star run; its
# curves move while the run goes on, also after it was closed and opened
# again. After Stop, Save data (Ctrl+Shift+S in the Graphs window) writes
# rows that are the runner's series rows of the same seeded run, line for
# line, and Save graph (Ctrl+S) a PNG of the window.
graph_pixels() {
  local id
  id=$(find_window "Graphs" --onlyvisible)
  timeout 10 import -window "$id" "$WORK/$1" || fail "screenshot of the Graphs window failed"
}

case_wm_graphs() {
  start_openbox
  local batch=${PROGRAM%/*}/starsim-batch
  PROGRAM_ARGS=(--seed 7)
  start_program
  set_field "$STARS_X" "$STARS_Y" 1000
  click_simulate
  wait_visible "Display Form"
  activate "Display Form" 150 140
  timeout 5 xdotool key ctrl+g || fail "xdotool key failed"
  wait_visible "Graphs"
  sleep 1
  graph_pixels a.png
  sleep 1
  graph_pixels b.png
  local differing blue
  differing=$(timeout 10 compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1) || true
  ((differing > 100)) || fail "the Graphs window did not change over a second of the run ($differing pixels)"
  blue=$(timeout 10 convert "$WORK/b.png" -fill white +opaque '#0072B2' -fill black -opaque '#0072B2' -negate \
    -format '%[fx:round(mean*w*h)]' info:) || fail "convert failed"
  ((blue > 50)) || fail "no live-star curve in the Graphs window ($blue pixels)"
  log "Graphs open and live: $differing pixels changed in a second, $blue pixels of the live-star curve"

  wm_close "Graphs"
  wait_hidden "Graphs"
  sleep 0.5
  activate "Display Form" 150 140
  timeout 5 xdotool key ctrl+g || fail "xdotool key failed"
  wait_visible "Graphs"
  graph_pixels c.png
  sleep 1
  graph_pixels d.png
  differing=$(timeout 10 compare -metric AE "$WORK/c.png" "$WORK/d.png" null: 2>&1) || true
  ((differing > 100)) || fail "the reopened Graphs window did not change ($differing pixels)"
  log "closed and opened again mid-run: still live"

  click_end
  expect_stopped
  activate "Graphs" 300 20
  timeout 5 xdotool key ctrl+shift+s || fail "xdotool key failed"
  wait_visible "Save data"
  timeout 5 xdotool key ctrl+a type "$WORK/graphs.csv" || fail "xdotool typing failed"
  timeout 5 xdotool key Return || fail "xdotool key failed"
  wait_hidden "Save data"
  [[ -s $WORK/graphs.csv ]] || fail "Save data wrote nothing"
  activate "Graphs" 300 20
  timeout 5 xdotool key ctrl+s || fail "xdotool key failed"
  wait_visible "Save graph"
  timeout 5 xdotool key ctrl+a type "$WORK/graphs.png" || fail "xdotool typing failed"
  timeout 5 xdotool key Return || fail "xdotool key failed"
  wait_hidden "Save graph"
  [[ $(timeout 10 identify -format '%m' "$WORK/graphs.png" 2>/dev/null) == PNG ]] || fail "Save graph wrote no PNG"
  click_end
  expect_exit 2

  local passes
  passes=$(tail -n 1 "$WORK/graphs.csv" | cut -d, -f2)
  [[ $passes =~ ^[0-9]+$ ]] || fail "the data file ends in '$(tail -n 1 "$WORK/graphs.csv")'"
  timeout 120 "$batch" --seed 7 --stars 1000 --passes "$passes" --every 1 --series "$WORK/runner.csv" --quiet ||
    fail "the runner failed"
  "$PYTHON" - "$WORK/graphs.csv" "$WORK/runner.csv" <<'PY' || fail "the Graphs data differ from the runner's series"
import sys
desktop = open(sys.argv[1]).read().splitlines()
runner = open(sys.argv[2]).read().splitlines()
assert desktop[0] == runner[0], (desktop[0], runner[0])
rows = set(runner[1:])
missing = [line for line in desktop[1:] if line not in rows]
assert len(desktop) > 5 and not missing, missing[:3]
print(f"{len(desktop) - 1} rows, each the runner's row of its pass", file=sys.stderr)
PY
  log "the Graphs data file is the runner's series at the same passes ($passes passes)"
}

# Save picture (Ctrl+S in the display window) writes the picture the display
# shows, pixel for pixel.
case_wm_save_picture() {
  start_openbox
  # As fast as possible: no pace in the display's corner, which is painted
  # over the picture on screen and never into the file. The corner still
  # says that the run has ended: its line is left out of the comparison.
  PROGRAM_ARGS=(--pace 0)
  start_program
  click_simulate
  expect_running >/dev/null || exit 1
  click_end
  expect_stopped
  save_from_display ctrl+s "Save picture" "$WORK/picture.png"
  sleep 0.3
  local id differing
  id=$(find_window "Display Form" --onlyvisible)
  timeout 10 import -window "$id" "$WORK/screen.png" || fail "screenshot failed"
  local file
  for file in picture screen; do
    timeout 10 convert "$WORK/$file.png" -fill black -draw 'rectangle 0,0 311,23' "$WORK/$file-below.png" ||
      fail "convert failed"
  done
  differing=$(timeout 10 compare -metric AE "$WORK/picture-below.png" "$WORK/screen-below.png" null: 2>&1) || true
  [[ $differing == 0 ]] || fail "the saved picture differs from the display in $differing pixels"
  log "saved picture equals the display"
  assert_alive "after saving the picture"
  click_end
  expect_exit 2
}

# Saves through one of the display's save dialogs: KEY opens the dialog
# TITLE, FILE is typed into it; the display is clicked into at X,Y first
# (default 150,140).
save_from_display() {
  local key=$1 title=$2 file=$3
  activate "Display Form" "${4:-150}" "${5:-140}"
  # The click may have chosen a star (the central one is near): Escape
  # closes its box, which stands over the picture on screen.
  timeout 5 xdotool key Escape || fail "xdotool key failed"
  timeout 5 xdotool key "$key" || fail "xdotool key failed"
  wait_visible "$title"
  # A slow build (the sanitizers) can lose keys while the name's completion
  # list opens: typed key by key, and typed again if nothing came of it.
  local attempt
  for attempt in 1 2 3; do
    timeout 20 xdotool key ctrl+a type --delay 40 "$file" || fail "xdotool typing failed"
    timeout 5 xdotool key Return || fail "xdotool key failed"
    for _ in $(seq 80); do
      [[ -s $file ]] && break
      check_deadline "waiting for $file"
      sleep 0.05
    done
    [[ -s $file ]] && break
    is_visible "$title" || break
    log "nothing written to $file after typing it (try $attempt): typing it again"
  done
  [[ -s $file ]] || fail "nothing was written to $file"
  wait_hidden "$title"
}

# Saves a run through Save run... (Ctrl+Shift+S) to the given file. The run
# must be stopped or paused so that what is saved is what was asked for.
save_run_to() { save_from_display ctrl+shift+s "Save run" "$1"; }

# A run of the desktop program with --seed, saved after its first pass
# (--pace 0.1 holds the second for ten seconds), then resumed by the
# headless runner: the same dump and picture, byte for byte, as the runner
# running straight through with the same seed. Another seed gives other
# orbits.
case_wm_save_run_seed() {
  start_openbox
  local batch=${PROGRAM%/*}/starsim-batch seed passes
  [[ -x $batch ]] || fail "no starsim-batch beside $PROGRAM"
  for seed in 7 8; do
    PROGRAM_ARGS=(--seed "$seed" --pace 0.1)
    start_program
    set_field "$STARS_X" "$STARS_Y" 300
    click_simulate
    wait_visible "Display Form"
    sleep 1
    click_end
    sleep 0.6
    save_run_to "$WORK/seed$seed.json"
    click_end
    expect_exit 2
  done
  passes=$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["run"]["passCount"])' \
    "$WORK/seed7.json") || fail "the snapshot is not JSON with a pass count"
  log "saved after $passes passes"
  timeout 60 "$batch" --resume "$WORK/seed7.json" --passes 200 --dump "$WORK/resumed.json" --png "$WORK/resumed.png" \
    >/dev/null || fail "the runner could not resume the desktop's snapshot"
  timeout 60 "$batch" --seed 7 --stars 300 --passes $((passes + 200)) --dump "$WORK/straight.json" \
    --png "$WORK/straight.png" >/dev/null || fail "the straight run failed"
  cmp -s "$WORK/resumed.json" "$WORK/straight.json" || fail "the resumed dump differs from the straight run's"
  cmp -s "$WORK/resumed.png" "$WORK/straight.png" || fail "the resumed picture differs from the straight run's"
  /usr/bin/python3 - "$WORK/seed7.json" "$WORK/seed8.json" <<'PY' || fail "seeds 7 and 8 gave the same stars"
import json, sys
a, b = (json.load(open(name)) for name in sys.argv[1:3])
sys.exit(0 if a["stars"] != b["stars"] and a["seed"] == 7 and b["seed"] == 8 else 1)
PY
  log "desktop snapshot resumed by the runner equals the straight run; seeds 7 and 8 differ"
}

# Every frame lies within the screen: the three run windows after Simulate
# (side by side where they fit, else overlapping the least), the Graphs
# (Ctrl+G) and the help (F1); and with a saved run whose display is larger
# than the screen, shown scaled down as a view while its picture keeps its
# size (Save picture writes it whole).
expect_within_screen() {
  local title id x y w h l r t b sw=${SCREEN%x*} sh=${SCREEN#*x}
  for title in "$@"; do
    id=$(find_window "$title" --onlyvisible)
    [[ -n $id ]] || fail "no visible window '$title'"
    read -r x y w h < <(timeout 5 xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF}
      /Absolute upper-left Y/ {y=$NF} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
    read -r l r t b < <(timeout 5 xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    [[ -n $b ]] || fail "no frame extents for '$title'"
    ((x - l >= 0 && y - t >= 0 && x + w + r <= sw && y + h + b <= sh)) ||
      fail "'$title' frame $((x - l)),$((y - t)) $((w + l + r))x$((h + t + b)) is not within the ${SCREEN} screen"
  done
  log "within the $SCREEN screen: $*"
}

# Waits (a second at most) for the frames to settle within the screen: the
# window manager frames a window a moment after it maps it.
wait_within_screen() {
  for _ in $(seq 20); do
    (expect_within_screen "$@") 2>/dev/null && break
    sleep 0.05
  done
  expect_within_screen "$@"
}

# The run windows shown, all three within the screen.
expect_run_windows_within_screen() {
  wait_visible "Display Form"
  wait_visible "Table Display"
  wait_within_screen "Control Form" "Display Form" "Table Display"
}

# Stop, then End once Stop's double-click guard has passed: the program
# quits.
quit_after_stop() {
  click_end
  sleep 0.6
  click_end
  expect_exit 2
}

case_wm_fit() {
  [[ $1 == *_scale2 ]] && SCALE=2
  start_openbox
  local batch=${PROGRAM%/*}/starsim-batch size
  start_program QT_SCALE_FACTOR=$SCALE
  click_simulate
  expect_run_windows_within_screen
  activate "Control Form" $((10 * SCALE)) $((200 * SCALE))
  timeout 5 xdotool key ctrl+g || fail "xdotool key failed"
  wait_visible "Graphs"
  timeout 5 xdotool key F1 || fail "xdotool key failed"
  wait_visible "starsim help"
  wait_within_screen "Control Form" "Display Form" "Table Display" "Graphs" "starsim help"
  timeout 10 import -window root "$ARTIFACTS/e2e_${CASE}.png" 2>/dev/null
  timeout 5 xdotool key Escape || fail "xdotool key failed"
  wait_hidden "starsim help"
  activate "Control Form" $((10 * SCALE)) $((200 * SCALE))
  quit_after_stop

  timeout 60 "$batch" --stars 300 --passes 20 --width 3000 --height 2000 --save "$WORK/large.json" --quiet ||
    fail "the runner could not save a run"
  PROGRAM_ARGS=("$WORK/large.json")
  start_program QT_SCALE_FACTOR=$SCALE
  expect_run_windows_within_screen
  save_from_display ctrl+s "Save picture" "$WORK/large.png" $((20 * SCALE)) $((60 * SCALE))
  size=$(timeout 10 identify -format '%wx%h' "$WORK/large.png" 2>/dev/null)
  [[ $size == 3000x2000 ]] || fail "the saved picture of the 3000 x 2000 display is '$size'"
  log "a 3000 x 2000 display shown within the screen, its picture whole"
  quit_after_stop
}

# A named pipe with no writer, given on the command line: the program reads
# it as it sends, never waiting for it, so the windows work meanwhile and
# closing the control window quits at once.
case_wm_fifo_close() {
  start_openbox
  mkfifo "$WORK/run.fifo" || fail "mkfifo failed"
  PROGRAM_ARGS=("$WORK/run.fifo")
  start_program
  sleep 1
  assert_alive "while the pipe sends nothing"
  wm_close "Control Form"
  expect_exit 2
}

# --setup: a file that is no setup gets its message, and the program starts
# as usual (Simulate runs); a lesson's name starts the lesson's run at once,
# its two stars listed.
case_wm_setup() {
  start_openbox
  printf 'x,y,vx,vy,mass\n0,0,0,0,1000\n1,2,3,abc,1\n' >"$WORK/bad.csv"
  PROGRAM_ARGS=(--setup "$WORK/bad.csv")
  start_program
  wait_visible "Open setup"
  assert_alive "after the refused setup"
  timeout 5 xdotool windowactivate --sync "$(find_window "Open setup" --onlyvisible)" key Return ||
    fail "could not close the message"
  wait_hidden "Open setup"
  click_simulate
  expect_running >/dev/null
  stop_then_quit
  PROGRAM_ARGS=(--setup kepler)
  start_program
  expect_running >/dev/null
  [[ $(read_field "$STARS_X" "$STARS_Y") == 2 ]] || fail "the lesson's run does not show its 2 stars"
  stop_then_quit
  log "a refused setup left the program as usual; a lesson started from its name"
}

# --help and --version print and exit 0, also among Qt's own options.
case_help_version() {
  local out
  out=$(timeout 10 "$PROGRAM" --help 2>/dev/null) || fail "--help exited with status $?"
  [[ $out == *--pace* && $out == *--version* ]] || fail "--help printed: $out"
  out=$(timeout 10 "$PROGRAM" -platform offscreen --version 2>/dev/null) || fail "--version exited with status $?"
  [[ $out =~ ^starsim\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "--version printed: $out"
  timeout 10 "$PROGRAM" --pace fast >/dev/null 2>&1
  (($? == 2)) || fail "a bad --pace did not give a usage error"
  log "--help, --version and a bad --pace as expected"
}

rm -f "$ARTIFACTS/e2e_${CASE}_failure".{png,app.log,xvfb.log,openbox.log}
if [[ $CASE == wm_fit_* ]]; then
  SCREEN=${CASE#wm_fit_}
  SCREEN=${SCREEN%%_*}
fi
start_xvfb
log "X server on $DISPLAY"
case $CASE in
  simulate) case_simulate ;;
  stop_clear) case_stop_clear ;;
  limit_edit) case_limit_edit ;;
  restart) case_restart ;;
  double_end) case_double_end ;;
  close_display_table_control) case_close_order "Display Form" "Table Display" ;;
  close_table_display_control) case_close_order "Table Display" "Display Form" ;;
  close_control_running) case_close_control_running ;;
  reopen) case_reopen ;;
  idle_end) case_idle_end ;;
  idle_close) case_idle_close ;;
  scale2) case_scale2 ;;
  wm_limit_typing) case_wm_limit_typing ;;
  wm_frames) case_wm_frames ;;
  wm_frames_file) case_wm_frames_file ;;
  wm_graphs) case_wm_graphs ;;
  wm_pause_step) case_wm_pause_step ;;
  wm_pace) case_wm_pace ;;
  wm_save_picture) case_wm_save_picture ;;
  help_version) case_help_version ;;
  wm_fifo_close) case_wm_fifo_close ;;
  wm_fit_*) case_wm_fit "${CASE#wm_fit_}" ;;
  wm_save_run_seed) case_wm_save_run_seed ;;
  wm_setup) case_wm_setup ;;
  *) echo "unknown case '$CASE'" >&2; exit 2 ;;
esac
echo "PASS [$CASE] in $(elapsed)s"

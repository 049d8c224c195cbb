#!/usr/bin/env bash
# The real window under a private Xvfb (and openbox when installed): its title, its 261x161
# client area, a fixed size and no maximize for the window manager, the keys that end the
# program with status 0, Enter on Copy that does not, and a screenshot for a human to look at.
# usage: window.sh TAMSEL DEMO_DIR OUTPUT_DIR
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 TAMSEL DEMO_DIR OUTPUT_DIR" >&2
  exit 2
fi
tamsel=$1
windir=$2/win98/WINDOWS
out=$3

fail() {
  echo "window.sh: FAIL: $*" >&2
  exit 1
}
# shellcheck source=tests/e2e/find_window.sh
source "$(dirname "$0")/find_window.sh"

for tool in Xvfb xdotool xwininfo xprop import identify xclip; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$tamsel" ] || fail "no program at $tamsel"
[ -d "$windir" ] || fail "no demo installation at $windir"
mkdir -p "$out"

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
app_pid=""
cleanup() {
  for pid in $app_pid $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $app_pid $wm_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display number"
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

if command -v openbox >/dev/null; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # The window manager is up once it owns the screen's WM_S0 selection.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi

# Starts the window on the demo Windows 98 installation; sets app_pid and win, its X window.
start_window() {
  env WINDIR="$windir" "$@" "$tamsel" >"$work/tamsel.log" 2>&1 &
  app_pid=$!
  win=$(find_window '^Tamsel 0\.3$') || true
  [ -n "$win" ] || fail "no window titled 'Tamsel 0.3' appeared: $(cat "$work/tamsel.log")"
  xdotool windowfocus --sync "$win" || fail "cannot focus the window"
}

# Shoots window WIN into FILE once it is painted: an unpainted window is one flat colour,
# the drawn controls and their anti-aliased text give dozens.
shoot_painted() {
  local win=$1 file=$2
  for _ in $(seq 50); do
    if import -window "$win" "$file" 2>/dev/null &&
      [ "$(identify -format %k "$file" 2>/dev/null || echo 0)" -ge 8 ]; then
      return 0
    fi
    sleep 0.1
  done
  fail "window $win was not painted within 5 s"
}

# The clipboard's text as od shows it, CR LF included.
clipboard_od() { timeout 5 xclip -o -selection clipboard 2>/dev/null | od -An -c | tr -s ' \n' ' '; }

# Waits for the program to end and checks its status.
expect_exit_0() {
  local what=$1 status=0
  for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$app_pid" 2>/dev/null && fail "$what did not end the program"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "$what ended the program with status $status"
  echo "ok: $what ends the program with status 0"
}

# 0. A display that is named but cannot be opened: one line of ours and status 1, never Qt's
# abort. Display 199 is not ours; Xvfb picked a free one.
for case in "DISPLAY=:199|:199" "WAYLAND_DISPLAY=wayland-199|wayland-199" \
  "DISPLAY=:199 QT_QPA_PLATFORM=xcb|:199"; do
  status=0
  # shellcheck disable=SC2086 # the case holds several assignments
  env -u DISPLAY ${case%%|*} "$tamsel" >"$work/dead.out" 2>"$work/dead.err" || status=$?
  [ "$status" -eq 1 ] || fail "${case%%|*}: status $status, not 1: $(cat "$work/dead.err")"
  [ "$(cat "$work/dead.err")" = "tamsel: cannot open display ${case#*|}" ] ||
    fail "${case%%|*}: stderr is '$(cat "$work/dead.err")'"
done
echo "ok: a display that cannot be opened gives one line and status 1"

# 1. The window as the window manager sees it, and the screenshot.
start_window
geometry=$(xwininfo -id "$win")
width=$(awk '/^ +Width:/ {print $2}' <<<"$geometry")
height=$(awk '/^ +Height:/ {print $2}' <<<"$geometry")
[ "$width" = 261 ] && [ "$height" = 161 ] || fail "client area is ${width}x${height}, not 261x161"
echo "ok: client area 261x161"

hints=$(xprop -id "$win" WM_NORMAL_HINTS)
grep -q 'program specified minimum size: 261 by 161' <<<"$hints" || fail "minimum size: $hints"
grep -q 'program specified maximum size: 261 by 161' <<<"$hints" || fail "maximum size: $hints"
echo "ok: WM_NORMAL_HINTS minimum = maximum = 261x161"

# _MOTIF_WM_HINTS: flags, functions, decorations, ... Functions (flag 1) and decorations (flag
# 2) list what is allowed, or, with their "all" bit 1 set, what is taken away. Maximize is
# function bit 0x10 and decoration bit 0x40.
motif=$(xprop -id "$win" _MOTIF_WM_HINTS)
read -r flags functions decorations < <(sed -n 's/.*= *//p' <<<"$motif" | tr -d ',' |
  awk '{print $1, $2, $3}')
[ -n "${flags:-}" ] || fail "no _MOTIF_WM_HINTS on the window"
allowed() { # allowed MASK_FLAG VALUE BIT
  (((flags & $1) == 0)) && return 0
  if ((($2 & 1) != 0)); then (((($2 & $3)) == 0)); else (((($2 & $3)) != 0)); fi
}
allowed 1 "$functions" 0x10 && fail "maximize is allowed: $motif"
allowed 2 "$decorations" 0x40 && fail "a maximize button is drawn: $motif"
echo "ok: no maximize in _MOTIF_WM_HINTS ($motif)"

if [ -n "$wm_pid" ]; then
  # What the window manager made of the hints: openbox still draws its maximize button, but
  # neither maximizing nor resizing is among the window's allowed actions.
  actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
  grep -q '_NET_WM_ACTION_MOVE' <<<"$actions" || fail "the window manager lists no actions: $actions"
  grep -qE '_NET_WM_ACTION_(MAXIMIZE|RESIZE)' <<<"$actions" &&
    fail "the window manager allows maximizing or resizing: $actions"
  echo "ok: the window manager allows neither maximize nor resize"
fi

shoot_painted "$win" "$out/window.png"
import -window root "$out/window-screen.png" || fail "cannot take the screenshot"
echo "screenshots: $out/window.png, $out/window-screen.png"

xdotool key --clearmodifiers Escape
expect_exit_0 "Esc"

# 2. Enter on Ok, which has the focus when the window opens.
start_window
xdotool key --clearmodifiers Return
expect_exit_0 "Enter"

# 3. Alt+O, Ok's access key.
start_window
xdotool key --clearmodifiers alt+o
expect_exit_0 "Alt+O"

# 4. Enter with the focus on Copy copies and leaves the window open; Esc then ends it.
start_window
xdotool key --clearmodifiers --delay 50 Tab Tab Tab Tab Return
expected=$(printf 'OS: Windows98\r\nWinsock: 2.2\r\nDUN: Win98\r\n' | od -An -c | tr -s ' \n' ' ')
report=""
for _ in $(seq 50); do
  report=$(clipboard_od)
  [ "$report" = "$expected" ] && break
  sleep 0.1
done
[ "$report" = "$expected" ] || fail "Enter on Copy put '$report' on the clipboard"
echo "ok: Enter on Copy put the report on the clipboard"
# The program answered the clipboard request, so it has handled the key: a close it caused
# has happened by now.
kill -0 "$app_pid" 2>/dev/null || fail "Enter on Copy ended the program"
window_absent '^Tamsel 0\.3$' && fail "Enter on Copy closed the window"
echo "ok: Enter on Copy leaves the window open"
xdotool key --clearmodifiers Escape
expect_exit_0 "Esc after Copy"

# 5. Access keys click when the key is handled, before the next key, and leave the focus: Alt+C
# then Esc 20 ms later copies, then closes; the bare c on Ok copies, and Enter then still
# clicks Ok. Each run starts from a clipboard that holds something else.
for keys in "alt+c Escape" "c Return"; do
  printf 'other' | xclip -selection clipboard
  start_window
  # shellcheck disable=SC2086 # two keys
  xdotool key --clearmodifiers --delay 20 $keys
  expect_exit_0 "$keys"
  report=""
  for _ in $(seq 50); do
    report=$(clipboard_od)
    [ "$report" = "$expected" ] && break
    sleep 0.1
  done
  [ "$report" = "$expected" ] || fail "$keys put '$report' on the clipboard"
  echo "ok: $keys copies before it closes"
done

# 6. The 96-DPI design scaled by the device-pixel ratio: the whole window grows, fonts with it.
for scale in 1.5:392x242 2:522x322; do
  factor=${scale%%:*}
  start_window QT_SCALE_FACTOR="$factor"
  size=$(xwininfo -id "$win" | awk '/^ +Width:/ {w=$2} /^ +Height:/ {h=$2} END {print w "x" h}')
  [ "$size" = "${scale#*:}" ] || fail "at scale $factor the client area is $size, not ${scale#*:}"
  shoot_painted "$win" "$out/window-x$factor.png"
  echo "ok: at scale $factor the client area is $size ($out/window-x$factor.png)"
  xdotool key --clearmodifiers Escape
  expect_exit_0 "Esc at scale $factor"
done

echo "PASS"

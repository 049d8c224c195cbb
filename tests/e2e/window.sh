#!/usr/bin/env bash
# The real window under a private Xvfb (and openbox when installed): its title, its 261x161
# client area, a fixed size and no maximize for the window manager, the keys that end the
# program with status 0, Enter on Copy that does not, the installation named as argument or
# dropped on the window, and a screenshot for a human to look at.
# usage: window.sh TAMSEL DEMO_DIR OUTPUT_DIR DRAG_SOURCE
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 TAMSEL DEMO_DIR OUTPUT_DIR DRAG_SOURCE" >&2
  exit 2
fi
tamsel=$1
demo=$2
windir=$demo/win98/WINDOWS
out=$3
drag_source=$4

fail() {
  echo "window.sh: FAIL: $*" >&2
  # What the last window said, when one ran.
  cat "${work:-}/tamsel.log" >&2 2>/dev/null || true
  exit 1
}
# shellcheck source=tests/e2e/session.sh
source "$(dirname "$0")/session.sh"

require_tools Xvfb xdotool xwininfo xprop import identify convert compare xclip mkfs.fat mcopy
[ -x "$tamsel" ] || fail "no program at $tamsel"
[ -d "$windir" ] || fail "no demo installation at $windir"
mkdir -p "$out"

work=$(mktemp -d)
xvfb=""
wm_pid=""
app_pid=""
cleanup() {
  end_processes "$app_pid" "$wm_pid" "$xvfb"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb "$work"
export DISPLAY=$xvfb_display
private_runtime_dir "$work"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

if command -v openbox >/dev/null; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  # The window manager is up once it owns the screen's WM_S0 selection.
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  within 50 wm_up || true
fi

# Starts the window on the demo Windows 98 installation, with the environment assignments
# given; sets app_pid and win, its X window.
start_window() {
  start_named WINDIR="$windir" "$@" --
}

# start_named [ASSIGNMENT]... -- [ARGUMENT]...: the window with WINDIR unset unless assigned.
start_named() {
  local assignments=()
  while [ "$1" != -- ]; do
    assignments+=("$1")
    shift
  done
  shift
  env -u WINDIR ${assignments[@]+"${assignments[@]}"} "$tamsel" "$@" >"$work/tamsel.log" 2>&1 &
  app_pid=$!
  # fail shows what the window said.
  focus_window '^Tamsel 0\.3$' "no window titled 'Tamsel 0.3' appeared"
}

# The clipboard's text as od shows it, CR LF included.
clipboard_od() { timeout 5 xclip -o -selection clipboard 2>/dev/null | od -An -c | tr -s ' \n' ' '; }

# wait_for_clipboard WANT: polls for up to 5 s until the clipboard holds WANT (as od shows it);
# leaves what it last read in $got, and fails only by its status.
wait_for_clipboard() {
  got=""
  for _ in $(seq 50); do
    got=$(clipboard_od)
    [ "$got" = "$1" ] && return 0
    sleep 0.1
  done
  return 1
}

# Waits for the program to end and checks its status (0 unless given).
expect_exit_0() {
  local what=$1 want=${2:-0}
  wait_for_end "$app_pid" 50 || fail "$what did not end the program"
  app_pid=""
  [ "$end_status" -eq "$want" ] || fail "$what ended the program with status $end_status"
  echo "ok: $what ends the program with status $want"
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

shoot_painted "$win" "$out/window.png" || fail "window $win was not painted within 5 s"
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
wait_for_clipboard "$expected" || fail "Enter on Copy put '$got' on the clipboard"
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
  wait_for_clipboard "$expected" || fail "$keys put '$got' on the clipboard"
  echo "ok: $keys copies before it closes"
done

# The report Copy puts on the clipboard, as od shows it.
report_od() { printf 'OS: %s\r\nWinsock: %s\r\nDUN: %s\r\n' "$@" | od -An -c | tr -s ' \n' ' '; }

# expect_copy WHAT OS WINSOCK DUN: Alt+C on the focused window copies that report.
expect_copy() {
  local what=$1 want
  shift
  want=$(report_od "$@")
  xdotool windowfocus --sync "$win" || fail "cannot focus the window"
  xdotool key --clearmodifiers alt+c
  wait_for_clipboard "$want" || fail "$what: Copy put '$got' on the clipboard, not '$want'"
  echo "ok: $what shows $*"
}

# 6. The installation named on the command line: a Windows directory, a drive root holding one,
# a disk image.
start_named -- "$demo/nt4/WINNT"
expect_copy "the argument $demo/nt4/WINNT" WindowsNT 2.0 NT
xdotool key --clearmodifiers Escape
expect_exit_0 "Esc on the NT 4.0 window"
start_named -- -platform xcb "$demo/win95"
expect_copy "the argument $demo/win95 (a drive root, after Qt's -platform)" Windows95 1.1 1.1
xdotool key --clearmodifiers Escape
expect_exit_0 "Esc on the Windows 95 window"

# A disk image: a FAT file system holding the demo Windows 98 directory.
mkfs.fat -C "$work/disk.img" 8192 >/dev/null || fail "mkfs.fat failed"
mcopy -s -i "$work/disk.img" "$windir" ::/ || fail "mcopy failed"
start_named -- "$work/disk.img"
expect_copy "the argument disk.img (a FAT image)" Windows98 2.2 Win98
xdotool key --clearmodifiers Escape
expect_exit_0 "Esc on the image's window"

# A name, or a WINDIR, that holds no installation. On a terminal: one line naming it, status 2
# at once, no window; a control character in the name is shown escaped, never sent to the
# terminal. Started as a file manager starts it, stderr to a file: the line, and a message box
# saying it, which Enter closes; then status 2.
esc=$(printf '\033')
box_count=0
for case in "--|$demo/no-such|$demo/no-such: no such file or directory" \
  "--|$demo/no-such${esc}[2J|$demo/no-such\\x1b[2J: no such file or directory" \
  "WINDIR=/typo/WINDOWS --||WINDIR=/typo/WINDOWS: no such file or directory" \
  "--|$demo/win98/WINDOWS/SYSTEM|$demo/win98/WINDOWS/SYSTEM: holds no Windows installation" \
  "--|--bogus|unknown option '--bogus'"; do
  IFS='|' read -r assignment name message <<<"$case"
  command=$(printf '%q ' "$tamsel" ${name:+"$name"})
  status=0
  # shellcheck disable=SC2086 # the assignment, or nothing
  # The command line is bash's quoting (printf %q), so bash runs it.
  env -u WINDIR ${assignment%--} SHELL=/bin/bash timeout 10 script -qec "$command" /dev/null \
    </dev/null >"$work/bad.tty" || status=$?
  [ "$status" -eq 2 ] || fail "'$name$assignment' on a terminal: status $status, not 2"
  [ "$(tr -d '\r' <"$work/bad.tty" | head -n 1)" = "tamsel: $message" ] ||
    fail "'$name$assignment' on a terminal said '$(cat "$work/bad.tty")'"
  window_absent '^tamsel$' || fail "'$name$assignment' on a terminal showed a message box"

  # shellcheck disable=SC2086 # the assignment, or nothing
  env -u WINDIR ${assignment%--} "$tamsel" ${name:+"$name"} >"$work/bad.out" 2>"$work/bad.err" &
  app_pid=$!
  box=$(find_window '^tamsel$') || fail "'$name$assignment': no message box"
  shoot_painted "$box" "$out/error-box-$((box_count++)).png"
  window_absent '^Tamsel 0\.3$' || fail "'$name$assignment' opened the window"
  xdotool windowfocus --sync "$box" key --clearmodifiers Return
  expect_exit_0 "Enter on the message box of '$name$assignment'" 2
  [ "$(head -n 1 "$work/bad.err")" = "tamsel: $message" ] ||
    fail "'$name$assignment': stderr is '$(cat "$work/bad.err")'"
done
echo "ok: a wrong name, WINDIR or option: one line on a terminal, a message box otherwise, status 2"

version=$(env -u DISPLAY "$tamsel" --version) || fail "--version failed"
grep -Eqx 'tamsel [0-9]+\.[0-9]+\.[0-9]+\.[0-9]+' <<<"$version" || fail "--version says '$version'"
echo "ok: --version says '$version', with no display"

# 7. Drops from a file manager's drag (XDND, text/uri-list): a folder holding no installation is
# refused and changes nothing; a drive root or an image holding one becomes the installation.
# drag_onto PATH: drags PATH from a drag source onto the window; prints the source's verdict.
drag_onto() {
  local source_pid source_win
  "$drag_source" "$1" >"$work/drag.out" 2>"$work/drag.err" &
  source_pid=$!
  source_win=$(find_window '^tamsel drag source$') || fail "no drag source window"
  eval "$(xdotool getwindowgeometry --shell "$source_win" | sed 's/^/source_/')"
  eval "$(xdotool getwindowgeometry --shell "$win" | sed 's/^/target_/')"
  # shellcheck disable=SC2154 # set by the evals
  local from_x=$((source_X + 40)) from_y=$((source_Y + 40))
  # shellcheck disable=SC2154
  local to_x=$((target_X + target_WIDTH / 2)) to_y=$((target_Y + 20))
  xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --sync $((from_x + (to_x - from_x) * step / 8)) \
      $((from_y + (to_y - from_y) * step / 8))
    sleep 0.05
  done
  sleep 0.2
  xdotool mouseup 1
  if ! wait_for_end "$source_pid" 50; then
    kill "$source_pid" 2>/dev/null || true
    fail "the drag did not end: $(cat "$work/drag.err")"
  fi
  cat "$work/drag.out"
}

start_window
verdict=$(drag_onto "$demo/win98/WINDOWS/SYSTEM")
[ "$verdict" = refused ] || fail "a drop of a folder holding no installation was '$verdict'"
expect_copy "the window after a refused drop" Windows98 2.2 Win98
verdict=$(drag_onto "$demo/win95")
[ "$verdict" = accepted ] || fail "a drop of $demo/win95 was '$verdict'"
expect_copy "the window after a drop of $demo/win95" Windows95 1.1 1.1
verdict=$(drag_onto "$work/disk.img")
[ "$verdict" = accepted ] || fail "a drop of the disk image was '$verdict'"
expect_copy "the window after a drop of the disk image" Windows98 2.2 Win98
xdotool key --clearmodifiers Escape
expect_exit_0 "Esc after the drops"

# 8. A long text set into a field is shown from its first character: two installations whose
# unknown Winsock entries differ only in their last characters (the file's date) look the same
# in the 150-pixel field, which shows their common start.
for day in 1 2; do
  cp -r "$demo/win95-ws2" "$work/long$day"
  printf 'x' >>"$work/long$day/WINDOWS/SYSTEM/WS2_32.DLL" # a size no table knows
  touch -d "1998-05-1$day 12:00" "$work/long$day/WINDOWS/SYSTEM/WS2_32.DLL"
  start_named -- "$work/long$day/WINDOWS"
  shoot_painted "$win" "$work/long$day.png" || fail "window $win was not painted within 5 s"
  # The WV field, inside its 2-pixel frame.
  convert "$work/long$day.png" -crop 146x17+86+33 +repage "$out/long-entry-$day.png"
  xdotool key --clearmodifiers Escape
  expect_exit_0 "Esc on the window with a long entry"
done
[ "$(identify -format %k "$out/long-entry-1.png")" -ge 8 ] || fail "the WV field shows no text"
difference=$(compare -metric AE "$out/long-entry-1.png" "$out/long-entry-2.png" null: 2>&1) || true
[ "$difference" = 0 ] ||
  fail "the long entries' fields differ in $difference pixels: not shown from their start"
echo "ok: a long entry is shown from its first character ($out/long-entry-1.png)"

# 9. The 96-DPI design scaled by the device-pixel ratio: the whole window grows, fonts with it.
for scale in 1.5:392x242 2:522x322; do
  factor=${scale%%:*}
  start_window QT_SCALE_FACTOR="$factor"
  size=$(xwininfo -id "$win" | awk '/^ +Width:/ {w=$2} /^ +Height:/ {h=$2} END {print w "x" h}')
  [ "$size" = "${scale#*:}" ] || fail "at scale $factor the client area is $size, not ${scale#*:}"
  shoot_painted "$win" "$out/window-x$factor.png" || fail "window $win was not painted within 5 s"
  echo "ok: at scale $factor the client area is $size ($out/window-x$factor.png)"
  xdotool key --clearmodifiers Escape
  expect_exit_0 "Esc at scale $factor"
done

echo "PASS"

#!/usr/bin/env bash
# A wrong name, as a file manager starts the window (stderr to a file): a message box that a
# screen reader reads as the name and the reason, which Enter closes, then status 2; the same
# line on stderr. On a terminal the line alone, status 2 at once (window.sh checks that too).
# usage: error_box.sh TAMSEL PYTHON (a python3 with pyatspi)
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TAMSEL PYTHON" >&2
  exit 2
fi
fail() {
  echo "error_box.sh: FAIL: $*" >&2
  exit 1
}
# shellcheck source=tests/e2e/session.sh
source "$(dirname "$0")/session.sh"
in_own_session_bus "$@"
tamsel=$1
python=$2
reader=$(dirname "$0")/message_box.py

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  end_processes "$app" "$xvfb"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

require_tools Xvfb xdotool dbus-send script
"$python" -c 'import pyatspi' 2>/dev/null || fail "$python has no pyatspi"

private_runtime_dir "$work"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM WINDIR
start_xvfb "$work"
export DISPLAY=$xvfb_display
start_atspi_bus

# name given | what the box and stderr say
cases=(
  "$work/no such.vhd|$work/no such.vhd: no such file or directory"
  "$work|$work: holds no Windows installation"
  "--bogus|unknown option '--bogus'"
)
for case in "${cases[@]}"; do
  name=${case%%|*}
  message=${case#*|}
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$tamsel" "$name" >"$work/out" 2>"$work/err" &
  app=$!
  box=$(find_window '^tamsel$') || fail "$name: no message box"
  texts=$("$python" "$reader" tamsel) || fail "$name: the box cannot be read"
  grep -qxF -- "$message" <<<"$texts" || fail "$name: the box says '$texts', not '$message'"
  xdotool windowfocus --sync "$box" key --clearmodifiers Return
  wait_for_end "$app" 50 || fail "$name: Enter did not close the box"
  app=""
  [ "$end_status" -eq 2 ] || fail "$name: status $end_status, not 2"
  [ "$(head -n 1 "$work/err")" = "tamsel: $message" ] || fail "$name: stderr is '$(cat "$work/err")'"
  echo "ok: $name: a box saying '$message', closed by Enter, status 2"
done

# On a terminal: the line, status 2 at once, no box.
status=0
SHELL=/bin/bash timeout 10 script -qec "$(printf '%q ' "$tamsel" "$work/no such.vhd")" /dev/null </dev/null \
  >"$work/tty" || status=$?
[ "$status" -eq 2 ] || fail "on a terminal: status $status, not 2"
[ "$(tr -d '\r' <"$work/tty")" = "tamsel: $work/no such.vhd: no such file or directory" ] ||
  fail "on a terminal it said '$(cat "$work/tty")'"
window_absent '^tamsel$' || fail "on a terminal a message box appeared"
echo "ok: on a terminal one line, status 2, no box"

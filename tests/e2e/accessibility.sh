#!/usr/bin/env bash
# The window as a screen reader meets it: under Xvfb, in a D-Bus session of its own with the
# AT-SPI bus, each answer is named by the label beside it (the relation both ways), the window
# has a window role, and Copy's Press action puts the report on the clipboard; and the window
# looks exactly as it does with no assistive technology about.
# usage: accessibility.sh TAMSEL DEMO_DIR PYTHON (a python3 with pyatspi)
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 TAMSEL DEMO_DIR PYTHON" >&2
  exit 2
fi
fail() {
  echo "accessibility.sh: FAIL: $*" >&2
  cat "${work:-/nonexistent}/tamsel.log" >&2 2>/dev/null || true
  exit 1
}
# shellcheck source=tests/e2e/session.sh
source "$(dirname "$0")/session.sh"
in_own_session_bus "$@"
tamsel=$1
windir=$2/win98/WINDOWS
python=$3
tree=$(dirname "$0")/accessible_tree.py
title='Tamsel 0.3'

work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
  end_processes "$app" "$xvfb"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

require_tools Xvfb xdotool import identify compare xclip dbus-send
"$python" -c 'import pyatspi' 2>/dev/null || fail "$python has no pyatspi"
[ -d "$windir" ] || fail "no demo installation at $windir"

private_runtime_dir "$work"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON

start_xvfb "$work"
export DISPLAY=$xvfb_display

# start_window [ASSIGNMENT]...: the window on the demo Windows 98 installation, focused, its
# X window in $win.
start_window() {
  env "$@" WINDIR="$windir" "$tamsel" >"$work/tamsel.log" 2>&1 &
  app=$!
  focus_window "^$title\$" "no window titled '$title' appeared"
}

stop_window() {
  xdotool key --clearmodifiers Escape
  wait_for_end "$app" 50 || fail "Esc did not end the program"
  app=""
  [ "$end_status" -eq 0 ] || fail "the window ended with status $end_status"
}

# The window with no assistive technology: no session bus to find one on.
start_window DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
shoot_painted "$win" "$work/plain.png" || fail "the window was not painted within 5 s"
stop_window

# The AT-SPI bus, started before the window, as a desktop session has it; Qt's bridge waits for
# it rather than starting it.
start_atspi_bus
start_window QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$python" "$tree" check "$title" OS=Windows98 Winsock=2.2 DUN=Win98 ||
  fail "the accessible tree is not as a screen reader needs it"
echo "ok: each answer is named by its label both ways; the window has a window role"

shoot_painted "$win" "$work/accessible.png" || fail "the window was not painted within 5 s"
difference=$(compare -metric AE "$work/plain.png" "$work/accessible.png" null: 2>&1) || true
[ "$difference" = 0 ] || fail "the window differs from the plain one in $difference pixels"
echo "ok: the window looks the same with its accessible tree walked"

# The report as od shows it, CR LF included.
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null | od -An -c || true; }
expected=$(printf 'OS: Windows98\r\nWinsock: 2.2\r\nDUN: Win98\r\n' | od -An -c)
printf 'other' | xclip -selection clipboard
"$python" "$tree" press "$title" "Copy to Clipboard" || fail "Copy's Press action"
holds_report() { [ "$(clipboard)" = "$expected" ]; }
within 50 holds_report || fail "Copy's Press action put '$(clipboard)' on the clipboard"
echo "ok: Copy's Press action puts the report on the clipboard"
stop_window

echo "accessibility end-to-end: ok"

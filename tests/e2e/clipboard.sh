#!/usr/bin/env bash
# The report on the real clipboard under Xvfb, and its life after the window has gone: with no
# clipboard manager our helper serves it, and ends when another program copies; with one
# (xclipboard) the manager keeps it and no helper starts.
# Usage: clipboard.sh TAMSEL CLIPBOARD_HELPER DEMO_DIR
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 TAMSEL CLIPBOARD_HELPER DEMO_DIR" >&2
  exit 2
fi
tamsel=$1
helper=$(readlink -f "$2")
windir=$3/win98/WINDOWS
title='^Tamsel 0.3$'
report=$'OS: Windows98\r\nWinsock: 2.2\r\nDUN: Win98\r\n'

fail() {
  echo "FAIL: $*" >&2
  for log in "${work:-/nonexistent}"/*.log; do
    [ -s "$log" ] && { echo "--- $log" >&2; cat "$log" >&2; }
  done
  exit 1
}
# shellcheck source=tests/e2e/session.sh
source "$(dirname "$0")/session.sh"

work=$(mktemp -d)
private_runtime_dir "$work"
# The program must come up on X11, as it does on a desktop.
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

children=()
xvfb=""

# Helpers of ours serving this test's display (other displays may run their own).
helpers() { processes_of "$helper" "DISPLAY=${DISPLAY:-none}"; }

cleanup() {
  # Every other X client here (xclip's servers) ends with the server.
  # shellcheck disable=SC2046 # a pid a line
  end_processes "${children[@]}" $(helpers) "$xvfb"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# od -c shows the CR LF that the comparison is about.
clipboard() { timeout 5 xclip -o -selection clipboard "$@" 2>/dev/null | od -c || true; }
expected=$(printf '%s' "$report" | od -c)

holds_report() { [ "$(clipboard)" = "$expected" ]; }
window_gone() { window_absent "$title"; }
no_helper() { [ -z "$(helpers)" ]; }
# Another program copies. xclip stays in the foreground (-quiet), so it is ours to end.
copy_elsewhere() {
  echo replaced | xclip -quiet -selection clipboard >/dev/null 2>&1 &
  children+=("$!")
}

start_xvfb "$work"
export DISPLAY=$xvfb_display

# Opens the window on the demo Windows 98 installation, copies with Alt+C, closes with Esc;
# the window must go at once and the process end within `tenths`.
copy_and_close() {
  local name=$1 tenths=$2 app win
  WINDIR=$windir "$tamsel" >"$work/$name.log" 2>&1 &
  app=$!
  children+=("$app")
  focus_window "$title" "$name: no window"
  xdotool key alt+c
  within 50 holds_report || fail "$name: after Alt+C the clipboard holds: $(clipboard)"
  xdotool key Escape
  within 5 window_gone || fail "$name: the window is still shown after Esc"
  within "$tenths" ended "$app" || fail "$name: the program still runs after Esc"
  wait "$app" || fail "$name: the program ended with status $?"
  holds_report || fail "$name: after the program ended the clipboard holds: $(clipboard)"
}

# The helper alone: each target it offers, in its encoding (STRING is Latin-1, '?' beyond).
printf 'caf\xc3\xa9 \xe2\x82\xac\r\n' | "$helper" &
children+=("$!")
utf8=$(printf 'caf\xc3\xa9 \xe2\x82\xac\r\n' | od -c)
within 50 test "$(clipboard)" = "$utf8" || fail "helper: UTF8_STRING gives $(clipboard)"
[ "$(clipboard -t 'text/plain;charset=utf-8')" = "$utf8" ] || fail "helper: text/plain;charset=utf-8"
[ "$(clipboard -t STRING)" = "$(printf 'caf\xe9 ?\r\n' | od -c)" ] ||
  fail "helper: STRING gives $(clipboard -t STRING)"
copy_elsewhere
within 20 no_helper || fail "helper: still runs after another program copied"

# No clipboard manager: the helper serves the report.
copy_and_close no-manager 30
[ "$(helpers | wc -l)" -eq 1 ] || fail "no-manager: expected one helper, found: $(helpers)"
clipboard -t TARGETS | grep -q 'U   T   F   8   _   S   T   R   I   N   G' ||
  fail "no-manager: the helper offers no UTF8_STRING"
# Another program copies: the helper lets go and ends.
copy_elsewhere
within 20 no_helper || fail "no-manager: the helper still runs after another program copied"
[ "$(timeout 5 xclip -o -selection clipboard)" = replaced ] ||
  fail "no-manager: the other program's text is not on the clipboard"

# A clipboard manager: it keeps the report, and no helper starts. Qt may wait for the manager's
# answer (at most 5 s) after the window has gone.
xclipboard >"$work/xclipboard.log" 2>&1 &
children+=("$!")
find_window '^xclipboard$' 100 --all >/dev/null || fail "xclipboard did not start"
copy_and_close manager 80
no_helper || fail "manager: a helper started although a clipboard manager runs"

echo "clipboard end-to-end: ok"

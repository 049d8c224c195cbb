#!/usr/bin/env bash
# The window in a Wayland session, under weston with its x11 backend on a private Xvfb (so a
# seat exists), natively and through XWayland: the window up, Alt+C with the exact report for
# Wayland clients (wl-paste) and X clients (xclip), Esc that ends the process within a second,
# the report's life after the end, nothing on stderr; and the cause named when the Qt Wayland
# platform plugin is missing. Keys go to weston's window on the Xvfb, and weston passes them on
# to the client it has focused.
# Usage: wayland.sh TAMSEL CLIPBOARD_HELPER DEMO_DIR QT_PLATFORM_PLUGIN_DIR
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 TAMSEL CLIPBOARD_HELPER DEMO_DIR QT_PLATFORM_PLUGIN_DIR" >&2
  exit 2
fi
tamsel=$1
helper=$(readlink -f "$2")
windir=$3/win98/WINDOWS
platforms=$4
title='Tamsel 0.3'
report=$'OS: Windows98\r\nWinsock: 2.2\r\nDUN: Win98\r\n'
missing_plugin='tamsel: the Qt Wayland platform plugin is not installed (Debian: qt6-wayland)'

fail() {
  echo "wayland.sh: FAIL: $*" >&2
  for log in "${work:-/nonexistent}"/*.log "${work:-/nonexistent}"/*.err; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}
# shellcheck source=tests/e2e/session.sh
source "$(dirname "$0")/session.sh"
require_tools Xvfb weston weston-debug Xwayland wl-copy wl-paste xdotool xclip
[ -d "$windir" ] || fail "no demo installation at $windir"
for plugin in libqwayland-generic.so libqxcb.so libqoffscreen.so; do
  [ -f "$platforms/$plugin" ] || fail "no Qt platform plugin $platforms/$plugin"
done

work=$(mktemp -d)
private_runtime_dir "$work"
export WAYLAND_DISPLAY=tamsel-e2e-$$
unset DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORM_PLUGIN_PATH

children=()
xvfb=""
weston=""

# Helpers of ours serving this test's session (other sessions may run their own).
helpers() { processes_of "$helper" "WAYLAND_DISPLAY=$WAYLAND_DISPLAY"; }

cleanup() {
  # shellcheck disable=SC2046 # a pid a line
  end_processes "${children[@]}" $(helpers)
  # weston ends its XWayland and its shell clients with it, before the server it shows on.
  end_processes "$weston"
  end_processes "$xvfb"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

no_helper() { [ -z "$(helpers)" ]; }

start_xvfb "$work"
outer=$xvfb_display

# The pixman renderer needs no GL; --debug lets weston-debug show the scene graph; no idle
# lock screen may take the keys.
DISPLAY=$outer weston --backend=x11-backend.so --use-pixman --xwayland --debug --idle-time=0 \
  --width=800 --height=600 --socket="$WAYLAND_DISPLAY" >"$work/weston.log" 2>&1 &
weston=$!
xwayland_listening() { grep -q 'xserver listening on display' "$work/weston.log"; }
within 100 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || fail "weston did not start"
within 100 xwayland_listening || fail "weston started no XWayland"
xwayland=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" |
  head -n 1)
# The shell is up once it has put the background on the output.
shell_up() { timeout 5 weston-debug scene-graph 2>/dev/null | grep -q 'background for output'; }
within 100 shell_up || fail "weston's shell did not start"

# Keys as a user types them: to the focused client, through weston's own window.
key() { DISPLAY=$outer xdotool key "$@"; }
# wl-paste on weston takes the keyboard focus for a moment (weston has no clipboard protocol
# for managers); the switcher's Super+Tab gives it back to the window.
refocus() { key super+Tab && sleep 0.2; }
# od -c shows the CR LF that the comparison is about.
expected=$(printf '%s' "$report" | od -c)
wayland_clipboard() { timeout 5 env -u DISPLAY wl-paste -n 2>/dev/null | od -c || true; }
x_clipboard() {
  DISPLAY=$xwayland timeout 5 xclip -o -selection clipboard 2>/dev/null | od -c || true
}
wayland_holds_report() { [ "$(wayland_clipboard)" = "$expected" ]; }
x_holds_report() { [ "$(x_clipboard)" = "$expected" ]; }
native_window_up() {
  timeout 5 weston-debug scene-graph 2>/dev/null | grep -q "top-level window '$title' of tamsel"
}
# Something else on the clipboard first, so that no earlier report counts. wl-copy stays in the
# foreground until another client copies. It copies once its own surface has the keyboard
# focus, which a surface shown in the same moment as another may not get: then it tries again.
copy_elsewhere() {
  local text=$1 copier
  for _ in 1 2 3; do
    env -u DISPLAY wl-copy --foreground "$text" >/dev/null 2>&1 &
    copier=$!
    children+=("$copier")
    within 20 test "$(timeout 5 env -u DISPLAY wl-paste -n 2>/dev/null)" = "$text" && return 0
    kill "$copier" 2>/dev/null || true
  done
  fail "wl-copy did not take the clipboard for \"$text\""
}

# Starts the window, with the environment assignments given, on the demo Windows 98 installation;
# sets app.
start() {
  local name=$1
  shift
  env "$@" WINDIR="$windir" "$tamsel" >"$work/$name.log" 2>"$work/$name.err" &
  app=$!
  children+=("$app")
}
# Esc ends the process within a second, with status 0 and nothing said on stderr.
close_within_a_second() {
  local name=$1
  key Escape
  within 10 ended "$app" || fail "$name: the program still runs a second after Esc"
  wait "$app" || fail "$name: the program ended with status $?"
  [ ! -s "$work/$name.err" ] || fail "$name: stderr: $(cat "$work/$name.err")"
}

# Natively: the report for Wayland clients while the window is up, and kept by weston after.
copy_elsewhere before-native
start native -u DISPLAY
within 100 native_window_up || fail "native: no window"
key alt+c
within 50 wayland_holds_report ||
  fail "native: after Alt+C the clipboard holds: $(wayland_clipboard)"
refocus
close_within_a_second native
wayland_holds_report || fail "native: after the end the clipboard holds: $(wayland_clipboard)"

# Qt 6.4 may wait forever in its Wayland teardown after a copy (every other run, measured):
# several rounds of Alt+C then Esc at once, nothing reading in between.
for round in 1 2 3; do
  copy_elsewhere "before-round-$round"
  start "round-$round" -u DISPLAY
  within 100 native_window_up || fail "round $round: no window"
  key alt+c
  sleep 0.2
  close_within_a_second "round-$round"
  wayland_holds_report ||
    fail "round $round: after the end the clipboard holds: $(wayland_clipboard)"
done

# Through XWayland, Tamsel's default: weston's window manager owns CLIPBOARD_MANAGER but keeps
# the text for Wayland clients only, so our helper keeps it for X clients.
copy_elsewhere before-xwayland
start xwayland DISPLAY="$xwayland"
DISPLAY=$xwayland find_window "^$title\$" >/dev/null || fail "xwayland: no window"
key alt+c
within 50 x_holds_report || fail "xwayland: after Alt+C X clients get: $(x_clipboard)"
wayland_holds_report || fail "xwayland: after Alt+C Wayland clients get: $(wayland_clipboard)"
refocus
close_within_a_second xwayland
within 10 x_holds_report || fail "xwayland: after the end X clients get: $(x_clipboard)"
wayland_holds_report || fail "xwayland: after the end Wayland clients get: $(wayland_clipboard)"
[ "$(helpers | wc -l)" -eq 1 ] || fail "xwayland: expected one helper, found: $(helpers)"
# A Wayland client copies: the helper lets go and ends.
copy_elsewhere after-xwayland
within 30 no_helper || fail "xwayland: the helper still runs after a Wayland client copied"

# No Qt Wayland plugin: the program as installed beside a qt.conf whose plugin folder holds only
# xcb and offscreen. (QT_QPA_PLATFORM_PLUGIN_PATH cannot hide a plugin: Qt 6.4 searches its own
# folders after it.)
trimmed=$work/trimmed
mkdir -p "$trimmed/plugins/platforms"
cp "$tamsel" "$trimmed/tamsel"
ln -s "$platforms/libqxcb.so" "$platforms/libqoffscreen.so" "$trimmed/plugins/platforms/"
printf '[Paths]\nPlugins = plugins\n' >"$trimmed/qt.conf"
# expect_message NAME MESSAGE [ENV...] PROGRAM [ARG...]: status 1 and the one line on stderr.
expect_message() {
  local name=$1 message=$2 status=0
  shift 2
  WINDIR=$windir timeout 20 env "$@" >"$work/$name.log" 2>"$work/$name.err" || status=$?
  [ "$status" -eq 1 ] || fail "$name: status $status, expected 1"
  [ "$(cat "$work/$name.err")" = "$message" ] || fail "$name: stderr: $(cat "$work/$name.err")"
}
expect_message no-plugin "$missing_plugin" -u DISPLAY "$trimmed/tamsel"
expect_message no-plugin-asked "$missing_plugin" DISPLAY="$xwayland" "$trimmed/tamsel" \
  -platform wayland
expect_message no-plugin-nor-x "tamsel: cannot open display :9999, and ${missing_plugin#tamsel: }" \
  DISPLAY=:9999 "$trimmed/tamsel"
# With the plugin, a display that does not open is named as before.
expect_message no-socket "tamsel: cannot open display no-such-socket" -u DISPLAY \
  WAYLAND_DISPLAY=no-such-socket "$tamsel"

echo "wayland end-to-end: ok"

# shellcheck shell=bash
# Sourced by the scripts that run a window: a private Xvfb, a D-Bus session of their own, and
# waiting for windows and processes. Each script defines fail MESSAGE (which exits) before it
# sources this, and ends by pid every process it starts; what starts one here says in which
# variable its pid is.

# require_tools TOOL...: fails naming the first that is not installed.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
  done
}

# within TENTHS COMMAND...: true once COMMAND is, trying it every tenth of a second.
within() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# ended PID: the process is no longer running.
ended() { ! kill -0 "$1" 2>/dev/null; }

# wait_for_end PID TENTHS: waits up to TENTHS tenths of a second for PID, a child of the
# script, to end, then reaps it: its exit status in $end_status. False while it still runs.
# shellcheck disable=SC2034 # end_status is read by the sourcing script
wait_for_end() {
  within "$2" ended "$1" || return 1
  end_status=0
  wait "$1" || end_status=$?
}

# end_processes PID...: ends each process the script started, then reaps those that are its
# children (a helper that left our session is not); an empty PID, of one not started or
# already reaped, is passed over.
end_processes() {
  local pid
  for pid in "$@"; do
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  done
  for pid in "$@"; do
    [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  done
}

# in_own_session_bus "$@": runs the script again inside a D-Bus session of its own, whose
# bus, and the AT-SPI bus it starts, end with the script. Returns only inside that session.
in_own_session_bus() {
  if [ -z "${TAMSEL_OWN_SESSION_BUS:-}" ]; then
    exec dbus-run-session -- env TAMSEL_OWN_SESSION_BUS=1 "$0" "$@"
  fi
}

# start_atspi_bus: the session's AT-SPI bus up, as a desktop session has it before its windows.
start_atspi_bus() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null || fail "the AT-SPI bus did not start"
}

# private_runtime_dir WORK: XDG_RUNTIME_DIR a fresh folder below WORK.
private_runtime_dir() {
  export XDG_RUNTIME_DIR=$1/runtime
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}

# start_xvfb WORK [SIZE]: a private Xvfb (screen SIZE, default 1024x768x24), its pid in $xvfb
# and, once it accepts clients, its display in $xvfb_display. -displayfd: the server picks a
# free display itself and writes its number when it is ready.
start_xvfb() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 "${2:-1024x768x24}" -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb gave no display number"
  # shellcheck disable=SC2034 # read by the sourcing script
  xvfb_display=":$(head -n 1 "$work/display")"
}

# processes_of PROGRAM ASSIGNMENT: the pids running PROGRAM (a resolved path) whose environment
# holds ASSIGNMENT, as DISPLAY=:5: ours among those other sessions may run.
processes_of() {
  local proc
  for proc in /proc/[0-9]*; do
    [ "$(readlink "$proc/exe" 2>/dev/null)" = "$1" ] || continue
    if tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "$2"; then
      echo "${proc#/proc/}"
    fi
  done
}

# find_window REGEX [TENTHS] [--all] prints the first window whose
# name matches, waiting up to TENTHS tenths of a second (default 200). xdotool's own --sync
# dies with BadWindow when any window it is looking at goes away meanwhile (another program's
# window closing), so each attempt is a fresh search whose failure only means "not yet".
find_window() {
  local regex=$1 tenths=${2:-200} visible=--onlyvisible win=""
  [ "${3:-}" = --all ] && visible=""
  for _ in $(seq "$tenths"); do
    win=$(xdotool search $visible --name "$regex" 2>/dev/null | head -n 1) || true
    if [ -n "$win" ]; then
      echo "$win"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# focus_window REGEX WHAT: the window found as find_window finds it, focused, in $win; fails
# saying WHAT when none appears.
focus_window() {
  win=$(find_window "$1") || fail "$2"
  xdotool windowfocus --sync "$win" || fail "cannot focus the window"
}

# window_absent REGEX: true when no visible window matches, after a search that itself
# succeeded (a search that dies with BadWindow proves nothing and is tried again).
window_absent() {
  local out
  for _ in 1 2 3 4 5; do
    out=$(xdotool search --onlyvisible --name "$1" 2>&1) || true
    if ! grep -q "X Error" <<<"$out"; then
      [ -z "$out" ]
      return
    fi
    sleep 0.1
  done
  return 1
}

# shoot_painted WIN FILE: shoots window WIN into FILE once it is painted, waiting up to 5 s: an
# unpainted window is one flat colour, the drawn controls and their anti-aliased text give
# dozens. Needs ImageMagick.
shoot_painted() {
  local win=$1 file=$2
  for _ in $(seq 50); do
    if import -window "$win" "$file" 2>/dev/null &&
      [ "$(identify -format %k "$file" 2>/dev/null || echo 0)" -ge 8 ]; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}
